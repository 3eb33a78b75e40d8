#pragma once

#include "sessions/Transcript.h"

#include <filesystem>

namespace vellumo {

// The names a meeting's speaker labels stand for: the folder's label bindings read
// against the people records, keeping the trimmed names of named people that are
// neither empty nor generic labels. Never fails: nothing bound gives an empty map.
SpeakerNames loadSpeakerNames(const std::filesystem::path& folder, const std::filesystem::path& peopleFolder);

} // namespace vellumo
