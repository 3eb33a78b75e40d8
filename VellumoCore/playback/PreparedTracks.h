#pragma once

#include "audio/MeetingTracks.h"

#include <filesystem>
#include <vector>

namespace vellumo {

// A track of a meeting that can be played: its file and where it lies on the meeting's time line.
struct PreparedTrack {
    MeetingTrackTiming timing;
    std::filesystem::path file;
};

// The playable tracks of a session folder, microphone first. A track that is missing, empty,
// does not read through to its end or does not open is left out. Reads the files: off the main
// thread.
std::vector<PreparedTrack> preparePlayableTracks(const std::filesystem::path& sessionFolder);

} // namespace vellumo
