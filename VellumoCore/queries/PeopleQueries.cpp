#include "queries/PeopleQueries.h"

#include "database/Connection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>

namespace vellumo {

namespace {

const char* const peopleSQL =
    "SELECT k.id AS id, k.name AS name, k.state AS state, k.is_self AS is_self,\n"
    "       COUNT(DISTINCT p.meeting_id) AS meetings,\n"
    "       COALESCE(SUM(p.speech_seconds), 0) AS seconds\n"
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

const char* const meetingsSQL =
    "SELECT m.id AS id, m.folder AS folder,\n"
    "       COALESCE(m.title, su.title) AS title,\n"
    "       m.started_at AS started_at, p.label AS label,\n"
    "       p.speech_seconds AS speech_seconds\n"
    "FROM participations p\n"
    "JOIN meetings m ON m.id = p.meeting_id\n"
    "LEFT JOIN summaries su ON su.meeting_id = m.id\n"
    "WHERE p.speaker_id = ?\n"
    "ORDER BY m.started_at DESC, m.id ASC, p.label ASC";

// Words are maximal runs of characters that are not Unicode white space.
std::size_t wordCount(const std::string& text)
{
    std::size_t count = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c))
            inWord = false;
        else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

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
        if (!id || !ms || *ms < voicedLineMs)
            continue;
        if (wordCount(row.string("text").value_or("")) >= voicedLineWords)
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
                            "       p.match_score AS match_score, p.speech_seconds AS speech_seconds\n"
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
