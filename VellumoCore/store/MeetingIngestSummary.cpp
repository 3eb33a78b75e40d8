// The summary rows of a meeting, from "summary.json" with the user's edits laid over it.
#include "store/MeetingIngestSteps.h"

#include "foundation/FileSystem.h"
#include "foundation/SessionFiles.h"
#include "log/PipelineLog.h"
#include "summaries/SummaryEdits.h"
#include "database/Connection.h"
#include "summaries/MeetingSummary.h"

#include <map>

namespace vellumo::MeetingIngest {

// Replaces the meeting's rows in five summary tables as a set. Both files are read before the
// first DELETE, so a failed read of either returns with nothing changed.
bool ingestSummary(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    FileRead read = readFile(folder / SessionFiles::summary);
    auto overlay = SummaryEdits::read(folder);
    if ((!read.ok() && !read.missing()) || overlay.kind == SummaryEdits::ReadOutcome::Kind::unreadable) {
        // The edits are named only when the summary itself was read or is absent; if both fail,
        // the message names the summary.
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, folder.filename().string(), PipelinePrivacy::safe,
                         std::string(read.ok() || read.missing() ? "summary edits" : "summary") +
                             " could not be read; its rows are kept and it is read again at the next sync");
        return false;
    }
    // The table names come from this fixed list, so they can be joined into the SQL; the meeting
    // id is bound as a value.
    for (const char* table : {"summaries", "action_items", "summary_topics", "summary_questions", "summary_decisions"})
        connection.run(std::string("DELETE FROM ") + table + " WHERE meeting_id = ?", {id});

    // Comes after the deletes on purpose: a summary that is missing or does not decode leaves the
    // meeting with no summary rows, not with old ones.
    auto decoded = read.ok() ? MeetingSummary::decode(read.contents) : std::nullopt;
    if (!decoded)
        return true;
    const MeetingSummary summary = decoded->applyingEdits(
        overlay.kind == SummaryEdits::ReadOutcome::Kind::file ? std::optional<SummaryEdits>(overlay.edits) : std::nullopt);

    connection.run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, "
                   "title, summary, chunks, failed_chunks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, summary.model, summary.task, summary.baseModel, std::string(summary.sourceName()),
                    summary.sourceSegments, isoSeconds(summary.createdAt), SQLValue(summary.title), summary.summary,
                    SQLValue(summary.chunks), SQLValue(summary.failedChunks)});

    // A flat list in which every four values make one row: three actions give twelve values. The
    // number passed to insertRows must match both the column list and what appendRow adds.
    std::vector<SQLValue> rows;
    std::int64_t ordinal = 0;
    for (const ActionItem& item : summary.actions)
        appendRow(rows, id, ordinal++, item.text, item.owner);
    connection.insertRows("INSERT INTO action_items (meeting_id, ordinal, text, owner)", 4, rows);

    // Turns the list of highlighted topics into a rank for each topic position. Highlights 4, 1
    // give topic 4 rank 0 and topic 1 rank 1; a topic not in the list gets NULL. If a position
    // came twice, emplace would keep its first rank.
    std::map<std::int64_t, std::int64_t> ranks;
    std::int64_t rank = 0;
    for (std::int64_t topic : summary.validHighlights())
        ranks.emplace(topic, rank++);
    rows.clear();
    ordinal = 0;
    for (const std::string& topic : summary.topics.value_or(std::vector<std::string>{})) {
        // The ordinal is also the topic's position as the highlights count it, so it is raised
        // only after both the lookup and the row have used it.
        auto found = ranks.find(ordinal);
        appendRow(rows, id, ordinal, topic, found == ranks.end() ? SQLValue::null() : SQLValue(found->second));
        ++ordinal;
    }
    connection.insertRows("INSERT INTO summary_topics (meeting_id, ordinal, text, highlight_rank)", 4, rows);
    // Both tables have the same three columns, so one loop fills them. An absent list counts as an
    // empty one, and numbering starts at 0 for each table.
    for (auto [table, texts] : {std::pair{"summary_questions", &summary.questions}, std::pair{"summary_decisions", &summary.decisions}}) {
        rows.clear();
        ordinal = 0;
        for (const std::string& text : texts->value_or(std::vector<std::string>{}))
            appendRow(rows, id, ordinal++, text);
        connection.insertRows(std::string("INSERT INTO ") + table + " (meeting_id, ordinal, text)", 3, rows);
    }
    return true;
}

} // namespace vellumo::MeetingIngest
