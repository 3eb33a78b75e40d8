#pragma once

#include "speakers/SpeakerSegment.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// "me", "them" or "them-" and numbers, in any case and with blanks around: the labels of
// speakers who have no name.
bool isGenericSpeakerLabel(std::string_view text);

// The names shown for a meeting's speaker labels: label -> person's name.
struct SpeakerNames : std::map<std::string, std::string> {
    using std::map<std::string, std::string>::map;

    // The named people bound in the folder's "bindings.json". Labels of provisional or
    // ignored people, of blank or generic names, or of records that cannot be read get
    // no name. Never fails: a missing or damaged file gives no names.
    static SpeakerNames load(const std::filesystem::path& meetingFolder, const std::filesystem::path& peopleFolder);
    // The generic name of an unmatched voice: "Voice " and one more than the largest
    // n among names that are "Voice " and a whole number n, else "Voice 1".
    static std::string nextVoiceName(const std::vector<std::string>& existingNames);
    // The segments in the same order, each label replaced by its name when it has one.
    static std::vector<SpeakerSegment> apply(const SpeakerNames& names, std::vector<SpeakerSegment> segments);
};

} // namespace vellumo
