/*
 * Runs a plan against the database and returns the result type that belongs to its intent.
 * Listings and their totals come from separate calls given the same query, so both use the same
 * filter. Statistics and action counts build their own SQL around the shared meeting clause, whose
 * from part, conditions and bindings must be used together. Series inputs and whole transcripts
 * are fetched without a plan.
 */
#include "ask/AskQueries.h"

#include "queries/Queries.h"
#include "database/Connection.h"

#include <limits>

namespace vellumo {

namespace {

// The left join keeps meetings that have no summary, and a meeting's own title wins over the
// summary's. The identifier breaks ties between equal start times, which keeps the order stable.
const char* const seriesInputsSQL =
    "SELECT m.id AS id, m.started_at AS started_at,\n"
    "       COALESCE(m.title, s.title) AS title\n"
    "FROM meetings m\n"
    "LEFT JOIN summaries s ON s.meeting_id = m.id\n"
    "ORDER BY m.started_at DESC, m.id ASC";

} // namespace

AskQueries::TranscriptError::TranscriptError(Kind kind, std::string meetingID)
    : std::runtime_error("no meeting " + meetingID + " in the index"), kind_(kind), meetingID_(std::move(meetingID))
{
}

AskQueries::TranscriptError AskQueries::TranscriptError::meetingNotFound(std::string meetingID)
{
    return TranscriptError(Kind::meetingNotFound, std::move(meetingID));
}

AskResult AskQueries::results(const AskPlan& plan, Connection& connection)
{
    switch (plan.intent) {
    case AskIntent::meetings: {
        MeetingQuery query = plan.meetingQuery();
        AskResult::Meetings out;
        for (const MeetingRecord& record : Queries::meetings(query, connection))
            out.briefs.push_back(MeetingBrief::from(record));
        out.total = Queries::countMeetings(query, connection);
        return out;
    }
    case AskIntent::digest: {
        MeetingQuery query = plan.meetingQuery();
        AskResult::Digest out;
        for (const MeetingRecord& record : Queries::meetings(query, connection))
            out.digests.push_back({MeetingBrief::from(record), record.summary});
        out.total = Queries::countMeetings(query, connection);
        return out;
    }
    case AskIntent::utterances: {
        // Lines come by relevance here, unlike the whole transcript below, which is read in time
        // order.
        TranscriptQuery query = plan.transcriptQuery(Order::bestMatch);
        AskResult::Utterances out;
        out.lines = Queries::utterances(query, connection);
        out.total = Queries::countUtterances(query, connection);
        return out;
    }
    case AskIntent::actions: {
        MeetingQuery query = plan.meetingQuery();
        AskResult::Actions out;
        out.rows = actions(query, connection);
        out.total = countActions(query, connection);
        return out;
    }
    case AskIntent::stats:
        return AskResult::Stats{stats(plan.meetingQuery(), connection)};
    }
    // Reached only by a value outside the enumerators; the result is then an empty meeting list.
    return AskResult::Meetings{};
}

// Works in two steps: one aggregate row for the totals, then a tally per person over the same
// meetings.
AskStats AskQueries::stats(const MeetingQuery& query, Connection& connection)
{
    Queries::Clause clause = Queries::meetingClause(query);
    std::vector<Row> totals = connection.query("SELECT COUNT(*) AS n, COALESCE(SUM(m.duration_seconds), 0) AS seconds,\n"
                                               "       MIN(m.started_at) AS first_at, MAX(m.started_at) AS last_at\n" +
                                                   clause.from + "\n" + Queries::whereClause({}, clause.conditions),
                                               clause.bindings);
    // An aggregate without GROUP BY yields one row even when nothing matches, with a count of 0
    // and null dates. The check for n below handles that case, and this one guards front().
    if (totals.empty())
        return {};
    const Row& row = totals.front();
    auto n = row.int64("n");
    auto firstAt = row.int64("first_at");
    auto lastAt = row.int64("last_at");
    if (!n || *n < 1 || !firstAt || !lastAt)
        return {};

    AskStats stats;
    stats.meetings = *n;
    stats.totalSeconds = row.int64("seconds").value_or(0);
    // Spans the earliest to the latest start, so a single meeting gives two equal bounds.
    stats.range = DateRange{dateFromSeconds(*firstAt), dateFromSeconds(*lastAt)};

    // A person can have several participations in one meeting, and the inner DISTINCT reduces them
    // to one. Two rows in a 60-second meeting thus count as one meeting and 60 seconds, not two
    // and 120. The meeting identifier is part of the DISTINCT, so separate meetings of equal
    // length both count. Participations without a speaker are left out, and a speaker with no row
    // in speakers is shown by identifier.
    const std::string peopleSQL =
        "SELECT att.speaker_id AS id, COALESCE(spk.name, att.speaker_id) AS name,\n"
        "       COUNT(*) AS meetings, SUM(att.duration_seconds) AS seconds\n"
        "FROM (\n"
        "  SELECT DISTINCT p.speaker_id AS speaker_id, m.id AS meeting_id,\n"
        "         m.duration_seconds AS duration_seconds\n"
        "  " +
        clause.from + "\n  JOIN participations p ON p.meeting_id = m.id\n  " +
        Queries::whereClause({"p.speaker_id IS NOT NULL"}, clause.conditions) +
        "\n) att\n"
        "LEFT JOIN speakers spk ON spk.id = att.speaker_id\n"
        "GROUP BY att.speaker_id\n"
        "-- The name tiebreak keeps two people with equal tallies in a stable\n"
        "-- order between runs, which a grouped scan offers none of its own.\n"
        "ORDER BY meetings DESC, name ASC";
    // The same bindings serve again because the added speaker condition has no placeholder of its
    // own.
    for (const Row& person : connection.query(peopleSQL, clause.bindings))
        stats.people.push_back({person.string("id").value_or(""), person.string("name").value_or(""),
                                person.int64("meetings").value_or(0), person.int64("seconds").value_or(0)});
    return stats;
}

// The query selects meetings, not actions, so one meeting with three items yields three rows.
// Meetings without a summary contribute none.
std::vector<ActionRow> AskQueries::actions(const MeetingQuery& query, Connection& connection)
{
    std::vector<ActionRow> rows;
    // Numbers run on across meetings: two actions in the first and one in the second give 0, 1 and
    // 2.
    std::int64_t counter = 0;
    for (const MeetingRecord& record : Queries::meetings(query, connection)) {
        if (!record.summary)
            continue;
        MeetingBrief brief = MeetingBrief::from(record);
        for (const ActionItem& item : record.summary->actions)
            rows.push_back({counter++, item.text, item.owner, brief});
    }
    return rows;
}

// Counts in SQL over the action_items table instead of reading the summaries. The inner join makes
// a meeting count once per item, and not at all when it has none.
std::int64_t AskQueries::countActions(const MeetingQuery& query, Connection& connection)
{
    Queries::Clause clause = Queries::meetingClause(query);
    std::vector<Row> rows = connection.query("SELECT COUNT(*) AS n\n" + clause.from +
                                                 "\nJOIN action_items ai ON ai.meeting_id = m.id\n" +
                                                 Queries::whereClause({}, clause.conditions),
                                             clause.bindings);
    if (rows.empty())
        return 0;
    return rows.front().int64("n").value_or(0);
}

std::vector<MeetingSeries::Input> AskQueries::seriesInputs(Connection& connection)
{
    std::vector<MeetingSeries::Input> inputs;
    // A missing identifier becomes empty text and a missing start becomes second 0, while a
    // missing title stays absent.
    for (const Row& row : connection.query(seriesInputsSQL))
        inputs.push_back({row.string("id").value_or(""), dateFromSeconds(row.int64("started_at").value_or(0)), row.string("title")});
    return inputs;
}

AskQueries::MeetingTranscript AskQueries::transcript(const std::string& meetingID, Connection& connection)
{
    // The meeting is looked up first, so an unknown identifier throws, whereas a known meeting
    // without lines returns an empty list.
    std::optional<MeetingRecord> record = Queries::meeting(meetingID, connection);
    if (!record)
        throw TranscriptError::meetingNotFound(meetingID);
    TranscriptQuery query;
    query.meetingIDs = {meetingID};
    query.variant = Variant::original;
    query.order = Order::oldestFirst;
    // The usual record limit would cut a long meeting short, so the largest value stands for no
    // limit.
    query.limit = std::numeric_limits<std::int64_t>::max();
    query.offset = 0;
    MeetingTranscript out;
    out.lines = Queries::utterances(query, connection);
    // The brief must be built before the summary is moved out of the record it reads.
    out.meeting = MeetingBrief::from(*record);
    out.summary = std::move(record->summary);
    return out;
}

} // namespace vellumo
