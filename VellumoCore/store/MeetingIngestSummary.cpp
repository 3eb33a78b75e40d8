// The summary rows of a meeting, from "summary.json" with the user's edits laid over it.
#include "store/MeetingIngest.h"

#include "foundation/FileSystem.h"
#include "sessions/SummaryEdits.h"
#include "store/Connection.h"
#include "summaries/MeetingSummary.h"

#include <map>

namespace vellumo::MeetingIngest {

void ingestSummary(const std::filesystem::path& folder, const std::string& id, Connection& connection)
{
    for (const char* table : {"summaries", "action_items", "summary_topics", "summary_questions", "summary_decisions"})
        connection.run(std::string("DELETE FROM ") + table + " WHERE meeting_id = ?", {id});

    FileRead read = readFile(folder / "summary.json");
    auto decoded = read.ok() ? MeetingSummary::decode(read.contents) : std::nullopt;
    if (!decoded)
        return;
    auto overlay = SummaryEdits::read(folder);
    const MeetingSummary summary = decoded->applyingEdits(
        overlay.kind == SummaryEdits::ReadOutcome::Kind::file ? std::optional<SummaryEdits>(overlay.edits) : std::nullopt);

    connection.run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, "
                   "title, summary, chunks, failed_chunks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, summary.model, summary.task, summary.baseModel, std::string(summary.sourceName()),
                    summary.sourceSegments, isoSeconds(summary.createdAt), SQLValue(summary.title), summary.summary,
                    SQLValue(summary.chunks), SQLValue(summary.failedChunks)});

    std::int64_t ordinal = 0;
    for (const ActionItem& item : summary.actions)
        connection.run("INSERT INTO action_items (meeting_id, ordinal, text, owner) VALUES (?, ?, ?, ?)",
                       {id, ordinal++, item.text, SQLValue(item.owner)});

    std::map<std::int64_t, std::int64_t> ranks;
    std::int64_t rank = 0;
    for (std::int64_t topic : summary.validHighlights())
        ranks.emplace(topic, rank++);
    ordinal = 0;
    for (const std::string& topic : summary.topics.value_or(std::vector<std::string>{})) {
        auto found = ranks.find(ordinal);
        connection.run("INSERT INTO summary_topics (meeting_id, ordinal, text, highlight_rank) VALUES (?, ?, ?, ?)",
                       {id, ordinal, topic, found == ranks.end() ? SQLValue::null() : SQLValue(found->second)});
        ++ordinal;
    }
    ordinal = 0;
    for (const std::string& question : summary.questions.value_or(std::vector<std::string>{}))
        connection.run("INSERT INTO summary_questions (meeting_id, ordinal, text) VALUES (?, ?, ?)", {id, ordinal++, question});
    ordinal = 0;
    for (const std::string& decision : summary.decisions.value_or(std::vector<std::string>{}))
        connection.run("INSERT INTO summary_decisions (meeting_id, ordinal, text) VALUES (?, ?, ?)", {id, ordinal++, decision});
}

} // namespace vellumo::MeetingIngest
