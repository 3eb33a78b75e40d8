/*
 * Asks the language model which existing group a meeting belongs to and turns the answer into a
 * group id. prompt lays out the meeting's summary, its transcript or both, then the group names;
 * parse takes the name from the reply's JSON and looks it up in the material. Both must therefore
 * be given the same group list. A name without a match yields no id rather than an error.
 */
#include "summarising/MeetingGroupTask.h"

#include "foundation/Json.h"
#include "language/LanguageReply.h"
#include "summarising/ChunkNotesTask.h"
#include "summarising/SummaryReply.h"

#include <unicode/unistr.h>
#include <unicode/uchar.h>

namespace vellumo {

const std::string& MeetingGroupTask::defaultSystemPrompt()
{
    static const std::string prompt =
        "You file meetings into groups. You will be given a short description of one meeting and a list of groups.\n"
        "\n"
        "Reply with a JSON object with one key and nothing else:\n"
        "\"group\" \u2014 exactly one of the group names you were given, copied character for character. If none of "
        "them fits the meeting, use null.\n"
        "\n"
        "Do not invent a group that was not in the list, do not return more than one, and do not explain your choice.";
    return prompt;
}

Prompt MeetingGroupTask::prompt(const Input& material) const
{
    // Without segments there is no transcript to show, so even a transcript or combined source
    // falls back to the summary.
    GroupMaterialSource source = material.segments.empty() ? GroupMaterialSource::summary : material.source;
    std::vector<std::string> lines;
    if (source != GroupMaterialSource::transcript) {
        lines.emplace_back("Meeting:");
        if (material.title) lines.push_back("Title: " + *material.title);
        lines.push_back("Summary: " + material.summary);
        for (const std::string& topic : material.topics) lines.push_back("- " + topic);
    }
    if (source == GroupMaterialSource::combined) lines.emplace_back();
    if (source != GroupMaterialSource::summary) {
        lines.emplace_back("Meeting transcript:");
        for (const IndexedSegment& segment : material.segments) lines.push_back(segment.line());
    }
    lines.emplace_back();
    lines.emplace_back("Groups:");
    for (const MeetingGroup& group : material.groups) lines.push_back("- " + group.name);
    return makeTaskPrompt(systemPrompt, lines);
}

MeetingGroupTask::Output MeetingGroupTask::parse(const std::string& reply, const Input& material) const
{
    Json object = replyJSONObject(reply);
    std::optional<std::string> answer = SummaryReply::optionalString(object, "group");
    if (!answer) return std::nullopt;
    icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(*answer);
    // Names are compared with Unicode case folding, so "weekly SYNC" finds "Weekly Sync", but
    // spaces and punctuation must match exactly. Where two names differ only in case, the earlier
    // group wins.
    for (const MeetingGroup& group : material.groups) {
        if (wanted.caseCompare(icu::UnicodeString::fromUTF8(group.name), U_FOLD_CASE_DEFAULT) == 0) return group.id;
    }
    return std::nullopt;
}

} // namespace vellumo
