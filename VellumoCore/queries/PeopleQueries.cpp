#include "queries/PeopleQueries.h"

#include "database/Connection.h"
#include "foundation/FileSystem.h"
#include "sessions/SessionMeta.h"
#include "speakers/VoiceClips.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>

namespace vellumo {

namespace {

const std::string peopleSQL =
    std::string("SELECT k.id AS id, k.name AS name, k.state AS state, k.is_self AS is_self,\n"
    "       COUNT(DISTINCT p.meeting_id) AS meetings,\n"
    "       COALESCE(SUM(") + speakingSecondsSQL + "), 0) AS seconds\n"
    "FROM speakers k\n"
    "LEFT JOIN participations p ON p.speaker_id = k.id\n"
    "GROUP BY k.id\n"
    "HAVING NOT (k.state = 'provisional' AND meetings = 0)\n"
    "ORDER BY k.is_self DESC, seconds DESC, k.name ASC";

const char* const voicedSQL =
    "SELECT p.speaker_id AS id, s.end_ms - s.start_ms AS ms, s.text AS text\n"
    "FROM speakers k\n"
    "JOIN participations p ON p.speaker_id = k.id\n"
    "JOIN segments s\n"
    "  ON s.meeting_id = p.meeting_id AND s.label = p.label AND s.variant = 'original'\n"
    "WHERE k.state = 'provisional' AND s.end_ms - s.start_ms >= ?";

const std::string meetingsSQL =
    std::string("SELECT m.id AS id, m.folder AS folder,\n"
    "       COALESCE(m.title, su.title) AS title,\n"
    "       m.started_at AS started_at, p.label AS label,\n"
    "       ") + speakingSecondsSQL + " AS speech_seconds\n"
    "FROM participations p\n"
    "JOIN meetings m ON m.id = p.meeting_id\n"
    "LEFT JOIN summaries su ON su.meeting_id = m.id\n"
    "WHERE p.speaker_id = ?\n"
    "ORDER BY m.started_at DESC, m.id ASC, p.label ASC";

const char* const voiceSamplesSQL =
    "SELECT s.meeting_id AS meeting_id, s.ordinal AS ordinal,\n"
    "       s.start_ms AS start_ms, s.end_ms AS end_ms, s.text AS text,\n"
    "       s.min_confidence AS min_confidence, p.label AS label,\n"
    "       p.track AS track, m.folder AS folder,\n"
    "       COALESCE(m.title, su.title) AS title,\n"
    "       m.started_at AS started_at\n"
    "FROM segments s\n"
    "JOIN participations p\n"
    "  ON p.meeting_id = s.meeting_id AND p.label = s.label\n"
    "JOIN meetings m ON m.id = s.meeting_id\n"
    "LEFT JOIN summaries su ON su.meeting_id = m.id\n"
    "WHERE p.speaker_id = ? AND s.variant = 'original'";

SpeakerState stateOf(const std::optional<std::string>& text)
{
    if (!text)
        return SpeakerState::named;
    return speakerStateFromText(*text).value_or(SpeakerState::named);
}

SystemTime dateOf(std::optional<std::int64_t> seconds)
{
    return SystemTime{std::chrono::seconds{seconds.value_or(0)}};
}

} // namespace

std::set<std::string> PeopleQueries::voicedProvisionalIDs(Connection& connection)
{
    std::set<std::string> ids;
    for (const Row& row : connection.query(voicedSQL, {SQLValue(voicedLineMs)})) {
        auto id = row.string("id");
        auto ms = row.int64("ms");
        if (id && ms && VoiceClips::isVoiced(*ms, row.string("text").value_or("")))
            ids.insert(*id);
    }
    return ids;
}

std::vector<Person> PeopleQueries::people(Connection& connection)
{
    std::set<std::string> voiced = voicedProvisionalIDs(connection);
    std::vector<Person> out;
    for (const Row& row : connection.query(peopleSQL)) {
        std::string id = row.string("id").value_or("");
        auto stateText = row.string("state");
        if (stateText == std::optional<std::string>("provisional") && !voiced.contains(id))
            continue;
        Person person;
        person.id = std::move(id);
        person.name = row.string("name").value_or("");
        person.state = stateOf(stateText);
        person.isSelf = row.int64("is_self") == std::optional<std::int64_t>(1);
        person.meetingCount = row.int64("meetings").value_or(0);
        person.speechSeconds = row.real("seconds").value_or(0);
        out.push_back(std::move(person));
    }
    return out;
}

std::vector<PersonMeeting> PeopleQueries::meetings(const std::string& speakerID, Connection& connection)
{
    std::vector<PersonMeeting> out;
    for (const Row& row : connection.query(meetingsSQL, {SQLValue(speakerID)})) {
        auto id = row.string("id");
        if (!id)
            continue;
        std::string label = row.string("label").value_or("");
        double seconds = row.real("speech_seconds").value_or(0);
        // Rows of one meeting come together (ordered by start, then id).
        if (!out.empty() && out.back().id == *id) {
            out.back().labels.push_back(std::move(label));
            out.back().speechSeconds += seconds;
            continue;
        }
        PersonMeeting meeting;
        meeting.id = *id;
        meeting.folder = row.string("folder").value_or("");
        meeting.title = row.string("title");
        meeting.startedAt = dateOf(row.int64("started_at"));
        meeting.labels.push_back(std::move(label));
        meeting.speechSeconds = seconds;
        out.push_back(std::move(meeting));
    }
    return out;
}

namespace {

// A time of the line moved onto the track file's own time line, never before its start.
std::int64_t onTrack(std::int64_t ms, long long offsetMs)
{
    std::int64_t shifted = 0;
    if (__builtin_sub_overflow(ms, static_cast<std::int64_t>(offsetMs), &shifted))
        return offsetMs < 0 ? INT64_MAX : 0;
    return std::max<std::int64_t>(shifted, 0);
}

struct ClipMeeting {
    std::string folder;
    std::optional<std::string> title;
    SystemTime startedAt{};
};

} // namespace

VoiceSamples PeopleQueries::voiceSamples(const std::string& speakerID, const std::filesystem::path& sessionsRoot,
                                         Connection& connection)
{
    std::vector<Row> rows = connection.query(voiceSamplesSQL, {SQLValue(speakerID)});
    if (rows.empty())
        return VoiceSamples({}, ClipAbsence::noLines);

    std::map<std::string, ClipMeeting> meetingsByID;
    std::map<std::string, std::string> trackOfLine; // meeting id "#" ordinal -> track key
    std::vector<VoiceClips::Candidate> candidates;
    for (const Row& row : rows) {
        auto meetingID = row.string("meeting_id");
        auto track = row.string("track");
        if (!meetingID || !track)
            continue;
        if (!meetingsByID.contains(*meetingID))
            meetingsByID[*meetingID] = {row.string("folder").value_or(""), row.string("title"), dateOf(row.int64("started_at"))};
        VoiceClips::Candidate candidate{*meetingID,
                                        row.int64("ordinal").value_or(0),
                                        row.int64("start_ms").value_or(0),
                                        row.int64("end_ms").value_or(0),
                                        row.string("text").value_or(""),
                                        row.real("min_confidence")};
        trackOfLine[*meetingID + "#" + std::to_string(candidate.ordinal)] = *track;
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty())
        return VoiceSamples::empty();

    auto chosen = VoiceClips::choose(std::move(candidates));
    if (chosen.empty())
        return VoiceSamples({}, ClipAbsence::linesTooShort);

    std::map<std::string, SessionMeta> metaByMeeting; // only reads that succeeded
    std::vector<VoiceClip> clips;
    for (const VoiceClips::Candidate& line : chosen) {
        const std::string key = line.meetingID + "#" + std::to_string(line.ordinal);
        auto meeting = meetingsByID.find(line.meetingID);
        auto track = trackOfLine.find(key);
        if (meeting == meetingsByID.end() || track == trackOfLine.end())
            continue;
        // The folder name comes from the index: it may only name a folder of the sessions root.
        if (!isSinglePathComponent(meeting->second.folder))
            continue;
        auto meta = metaByMeeting.find(line.meetingID);
        if (meta == metaByMeeting.end()) {
            try {
                meta = metaByMeeting.emplace(line.meetingID, SessionMeta::read(sessionsRoot / meeting->second.folder)).first;
            } catch (const SessionMeta::MetaError&) {
                continue;
            }
        }
        const auto& tracks = meta->second.tracks;
        auto file = std::find_if(tracks.begin(), tracks.end(),
                                 [&](const SessionMeta::Track& candidate) { return candidate.key == track->second; });
        // The file name comes from "meta.json": it may only name a file of the session folder.
        if (file == tracks.end() || !isSinglePathComponent(file->file))
            continue;
        clips.push_back({key, line.meetingID, meeting->second.folder, meeting->second.title, meeting->second.startedAt,
                         file->file, onTrack(line.clipStartMs(), file->offsetMs), onTrack(line.clipEndMs(), file->offsetMs),
                         line.text});
    }
    if (clips.empty())
        return VoiceSamples({}, ClipAbsence::audioMissing);
    return VoiceSamples(std::move(clips), std::nullopt);
}

namespace {

// n copies of "?" joined by ",", each folder bound as text.
std::string folderList(const std::vector<std::string>& folders, std::vector<SQLValue>& values)
{
    std::string out;
    for (const std::string& folder : folders) {
        out += out.empty() ? "?" : ",?";
        values.emplace_back(folder);
    }
    return out;
}

} // namespace

std::vector<std::string> BulkParticipants::indexedFolders(const std::vector<std::string>& folders, Connection& connection)
{
    std::vector<SQLValue> values;
    const std::string sql = "SELECT folder FROM meetings WHERE folder IN (" + folderList(folders, values) + ")";
    std::vector<std::string> out;
    for (const Row& row : connection.query(sql, values))
        if (auto folder = row.string("folder"))
            out.push_back(std::move(*folder));
    return out;
}

std::vector<std::pair<std::string, Participant>> BulkParticipants::load(const std::vector<std::string>& folders,
                                                                        Connection& connection)
{
    std::vector<SQLValue> values;
    const std::string sql = "SELECT m.folder AS folder, p.label AS label, p.track AS track,\n"
                            "       p.speaker_id AS speaker_id, k.name AS speaker_name, p.method AS method,\n"
                            "       p.match_score AS match_score, " + std::string(speakingSecondsSQL) + " AS speech_seconds\n"
                            "FROM participations p\n"
                            "JOIN meetings m ON m.id = p.meeting_id\n"
                            "LEFT JOIN speakers k ON k.id = p.speaker_id\n"
                            "WHERE m.folder IN (" +
                            folderList(folders, values) + ")\nORDER BY m.folder, p.label";
    std::vector<std::pair<std::string, Participant>> out;
    for (const Row& row : connection.query(sql, values))
        if (auto folder = row.string("folder"))
            out.emplace_back(std::move(*folder), Participant::initFromRow(row));
    return out;
}

} // namespace vellumo
