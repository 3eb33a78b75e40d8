/*
 * Builds the request that asks the language model for a meeting summary and reads the reply back
 * into a draft. The prompt takes one of two shapes, a whole transcript or the notes gathered from
 * its chunks, but one parser serves both, so the keys read from the reply do not depend on the
 * material.
 */
#include "summarising/MeetingSummaryTask.h"

#include "foundation/Json.h"
#include "language/LanguageReply.h"
#include "summaries/SummaryPrompts.h"
#include "summarising/SummaryReply.h"

namespace vellumo {

const std::string& MeetingSummaryTask::defaultSystemPrompt() { return SummaryPrompts::longSummary(); }

const std::string& MeetingSummaryTask::systemPromptForKind(LanguageModelKind kind)
{
    return kind == LanguageModelKind::qwen3_5_4b ? SummaryPrompts::shortSummary() : SummaryPrompts::longSummary();
}

Prompt MeetingSummaryTask::prompt(const Input& material) const
{
    std::vector<std::string> lines;
    if (const auto* transcript = std::get_if<SummaryMaterial::Transcript>(&material.value)) {
        lines.reserve(transcript->segments.size() + 1);
        lines.emplace_back("Meeting transcript:");
        for (const IndexedSegment& segment : transcript->segments) lines.push_back(segment.line());
        return makeTaskPrompt(systemPrompt, lines);
    }
    lines.emplace_back("Notes taken from consecutive parts of a single meeting. Fold them into one summary.");
    const auto& notes = std::get<SummaryMaterial::Notes>(material.value).notes;
    // Parts are numbered by their place in the notes, starting at 1, so a chunk that yielded no
    // notes leaves no gap in the numbers.
    for (std::size_t n = 0; n < notes.size(); ++n) {
        lines.emplace_back();
        lines.push_back("Part " + std::to_string(n + 1) + ":");
        for (const std::string& note : notes[n].notes) lines.push_back("- " + note);
        for (const std::string& question : notes[n].questions) lines.push_back("- question: " + question);
        // Owner "Ana" with the text "send plan" gives "- action (Ana): send plan"; with no owner
        // the line is "- action: send plan".
        for (const ActionItem& action : notes[n].actions)
            lines.push_back(action.owner ? "- action (" + *action.owner + "): " + action.text : "- action: " + action.text);
    }
    return makeTaskPrompt(systemPrompt, lines);
}

SummaryDraft MeetingSummaryTask::parse(const std::string& reply, const Input&) const { return parse(reply); }

SummaryDraft MeetingSummaryTask::parse(const std::string& reply)
{
    Json object = replyJSONObject(reply);
    SummaryDraft draft;
    draft.topics = SummaryReply::stringList(object, "topics");
    // Counted before filtering, to compare with what stringList kept: three entries with one blank
    // give 3 against 2, and highlights stay empty. A missing or non-array value stays at 0.
    std::size_t rawTopics = 0;
    if (auto it = object.find("topics"); it != object.end() && it->is_array()) rawTopics = it->size();
    draft.title = SummaryReply::optionalString(object, "title");
    draft.summary = replyString("summary", object);
    draft.questions = SummaryReply::stringList(object, "questions");
    draft.decisions = SummaryReply::stringList(object, "decisions");
    // A dropped blank topic shifts the model's numbering, so its highlights no longer point right.
    if (rawTopics == draft.topics.size())
        draft.highlights = SummaryReply::highlights(object, static_cast<std::int64_t>(draft.topics.size()));
    draft.actions = SummaryReply::actionItems(object);
    return draft;
}

} // namespace vellumo
