#include "queries/Queries.h"

#include "store/Connection.h"

#include <array>

namespace vellumo::Queries {

std::vector<Participant> participants(const std::string& meetingID, Connection& connection)
{
    static const std::string sql =
        "SELECT p.label AS label, p.track AS track, p.speaker_id AS speaker_id,\n"
        "       k.name AS speaker_name, p.method AS method,\n"
        "       p.match_score AS match_score, p.speech_seconds AS speech_seconds\n"
        "FROM participations p\n"
        "LEFT JOIN speakers k ON k.id = p.speaker_id\n"
        "WHERE p.meeting_id = ?\n"
        "ORDER BY p.label";
    std::vector<Participant> result;
    for (const Row& row : connection.query(sql, {meetingID}))
        result.push_back(Participant::initFromRow(row));
    return result;
}

std::vector<std::string> summaryTexts(std::string_view table, const std::string& meetingID, Connection& connection)
{
    // The table name is part of the SQL text, so only the three known names pass.
    static const std::array<std::string_view, 3> tables{"summary_topics", "summary_questions", "summary_decisions"};
    bool known = false;
    for (std::string_view name : tables)
        known = known || name == table;
    if (!known)
        return {};

    std::string sql = "SELECT text FROM " + std::string(table) + " WHERE meeting_id = ? ORDER BY ordinal";
    std::vector<std::string> texts;
    for (const Row& row : connection.query(sql, {meetingID}))
        if (auto text = row.string("text"))
            texts.push_back(std::move(*text));
    return texts;
}

std::optional<SummaryRecord> summary(const std::string& meetingID, Connection& connection)
{
    static const std::string sql =
        "SELECT s.title AS title, s.summary AS summary, s.model AS model,\n"
        "       s.source AS source,\n"
        "       s.created_at AS created_at, s.source_segments AS source_segments,\n"
        "       t.segment_count AS segment_count\n"
        "FROM summaries s\n"
        "LEFT JOIN transcripts t\n"
        "  ON t.meeting_id = s.meeting_id AND t.variant = s.source\n"
        "WHERE s.meeting_id = ?";
    auto rows = connection.query(sql, {meetingID});
    if (rows.empty())
        return std::nullopt;
    const Row& row = rows.front();

    SummaryRecord record;
    for (const Row& item : connection.query("SELECT text, owner FROM action_items WHERE meeting_id = ? ORDER BY ordinal",
                                            {meetingID}))
        record.actions.push_back(ActionItem{item.string("text").value_or(""), item.string("owner")});
    record.topics = summaryTexts("summary_topics", meetingID, connection);
    record.questions = summaryTexts("summary_questions", meetingID, connection);
    record.decisions = summaryTexts("summary_decisions", meetingID, connection);

    record.title = row.string("title");
    record.text = row.string("summary").value_or("");
    record.model = row.string("model").value_or("");
    record.source = variantFromText(row.string("source").value_or("")).value_or(Variant::original);
    record.createdAt = dateFromSeconds(row.int64("created_at").value_or(0));
    record.sourceSegments = row.int64("source_segments").value_or(0);
    // A transcript that is gone counts as changed.
    auto segmentCount = row.int64("segment_count");
    record.isStale = !segmentCount || *segmentCount != record.sourceSegments;
    return record;
}

} // namespace vellumo::Queries
