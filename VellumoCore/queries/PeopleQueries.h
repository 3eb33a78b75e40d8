#pragma once

#include "foundation/Iso8601.h"
#include "queries/QueryRecords.h"
#include "queries/VoiceSamples.h"
#include "speakers/SpeakerRecord.h"
#include "speakers/VoiceClips.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

class Connection;

// One person known to the archive, with what the index tallies for them.
struct Person {
    std::string id;
    std::string name;
    SpeakerState state = SpeakerState::named;
    bool isSelf = false;
    std::int64_t meetingCount = 0;
    double speechSeconds = 0;

    bool operator==(const Person&) const = default;
};

// One meeting a person spoke in, with every label they spoke under there.
struct PersonMeeting {
    std::string id;
    std::string folder;
    std::optional<std::string> title;
    SystemTime startedAt{};
    std::vector<std::string> labels; // ascending
    double speechSeconds = 0;        // summed over the labels

    bool operator==(const PersonMeeting&) const = default;
};

// The seconds a participation `p` speaks, as a SQL expression: the tally "speakers.json"
// gave the label, or, where there is none (a meeting transcribed without speaker
// identification, or whose file was lost), the summed length of the label's original lines.
inline constexpr const char* speakingSecondsSQL =
    "COALESCE(NULLIF(p.speech_seconds, 0),\n"
    "         (SELECT SUM(MAX(s.end_ms - s.start_ms, 0)) / 1000.0 FROM segments s\n"
    "          WHERE s.meeting_id = p.meeting_id AND s.label = p.label AND s.variant = 'original'),\n"
    "         0)";

// Read-only queries about speakers. Run on the Store's executor with its
// connection; a failing statement throws SQLiteError and nothing partial is returned.
namespace PeopleQueries {

// A line counts as voiced from the length and word count a voice clip needs.
inline constexpr std::int64_t voicedLineMs = VoiceClips::minimumMs;

// Every person with meeting count and speaking time: the user first, then by
// speaking time, longest first, then by name. A provisional person is listed
// only once they took part in a meeting and have at least one voiced line.
std::vector<Person> people(Connection& connection);

// Provisional people with at least one voiced line of the original transcript.
std::set<std::string> voicedProvisionalIDs(Connection& connection);

// The meetings the person spoke in, newest first, then by meeting id.
std::vector<PersonMeeting> meetings(const std::string& speakerID, Connection& connection);

// A few playable clips of the person's original-transcript lines (chosen as VoiceClips
// chooses them), or why there are none. A meeting whose "meta.json" cannot be read or
// lacks the line's track only loses those lines; so does one whose folder or track file
// name is not a single name within its folder.
VoiceSamples voiceSamples(const std::string& speakerID, const std::filesystem::path& sessionsRoot,
                          Connection& connection);

} // namespace PeopleQueries

// The speaker labels of many meetings at once, by session folder name.
struct BulkParticipants {
    // Folders a caller passes per statement at most.
    static constexpr std::size_t batchSize = 200;

    std::map<std::string, std::vector<Participant>> byFolder;

    bool operator==(const BulkParticipants&) const = default;

    // The given folder names (matched exactly) that the index holds, in row order.
    static std::vector<std::string> indexedFolders(const std::vector<std::string>& folders, Connection& connection);
    // Every participation of those folders, ordered by folder, then label.
    static std::vector<std::pair<std::string, Participant>> load(const std::vector<std::string>& folders,
                                                                 Connection& connection);
};

} // namespace vellumo
