/*
 * Builds the prompt for one transcript chunk and turns the model's JSON reply into ChunkNotes.
 * makeTaskPrompt is declared in the header, so other tasks can lay out their prompts the same way.
 */
#include "summarising/ChunkNotesTask.h"

#include "foundation/Json.h"
#include "language/LanguageReply.h"
#include "summaries/SummaryPrompts.h"
#include "summarising/SummaryReply.h"

namespace vellumo {

Prompt makeTaskPrompt(const std::string& systemPrompt, const std::vector<std::string>& lines)
{
    Prompt prompt;
    if (!systemPrompt.empty()) prompt.system = systemPrompt;
    std::size_t size = 0;
    // Counts one line feed per line, which is one more than is used: lines of 3 and 5 characters
    // reserve 10 and fill 9.
    for (const std::string& line : lines) size += line.size() + 1;
    prompt.user.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) prompt.user += '\n';
        prompt.user += lines[i];
    }
    return prompt;
}

const std::string& ChunkNotesTask::defaultSystemPrompt() { return SummaryPrompts::chunkNotes(); }

Prompt ChunkNotesTask::prompt(const Input& chunk) const
{
    std::vector<std::string> lines;
    lines.reserve(chunk.size() + 1);
    lines.emplace_back("Part of a meeting transcript:");
    for (const IndexedSegment& segment : chunk) lines.push_back(segment.line());
    return makeTaskPrompt(systemPrompt, lines);
}

// The chunk is not needed to read the reply, so this only forwards to the static overload.
ChunkNotes ChunkNotesTask::parse(const std::string& reply, const Input&) const { return parse(reply); }

ChunkNotes ChunkNotesTask::parse(const std::string& reply)
{
    Json object = replyJSONObject(reply);
    ChunkNotes notes;
    notes.notes = SummaryReply::stringArray(object, "notes");
    notes.questions = SummaryReply::stringList(object, "questions");
    notes.actions = SummaryReply::actionItems(object);
    return notes;
}

} // namespace vellumo
