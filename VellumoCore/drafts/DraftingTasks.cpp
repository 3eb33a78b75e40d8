/*
 * Builds the model prompts for the two share drafts and turns the model's JSON replies back into
 * typed values. Each task's prompt joins its system text to the user text that the draft source
 * writes, and its parse takes the JSON object out of the reply and reads the keys which that
 * system text asks for. The wording and the code are therefore tied: a key renamed in one must be
 * renamed in the other.
 */
#include "drafts/DraftingTasks.h"

#include "foundation/Json.h"
#include "language/LanguageReply.h"
#include "summarising/SummaryReply.h"

namespace vellumo {

// The quoted labels "Writer" and "People" point at lines of the user text from
// DraftSource::prompt, so both places have to change together. The "- " rule for list items also
// matters later, because stored e-mail bodies mark their list items that way.
const std::string FollowUpEmailTask::defaultSystemPrompt =
    "You write the follow-up email a person sends after a meeting. You are given the meeting's summary. Write only "
    "from it.\n\n"
    "Reply in the same language as the summary. Do not translate it.\n\n"
    "The email is from the person named after \"Writer\". Write in their voice, in the first person, to the other "
    "people who were there. If \"Writer\" says \"not named\", end without a name. If \"People\" says \"not named\", "
    "greet everyone without using names.\n\n"
    "Use only what the summary says. Do not add facts, dates, deadlines or promises that it does not contain. Keep "
    "every owner exactly as written. If a section says \"none\", leave it out of the email.\n\n"
    "Keep it short: a greeting, one or two sentences on what the meeting was about, the decisions, the action points "
    "with their owners, any open questions, and a short sign-off. Write plain text. Write each list item on its own "
    "line starting with \"- \". No headings, no bold, no Markdown.\n\n"
    "Reply with one JSON object and nothing else, with exactly two keys: \"subject\", a short subject line, and "
    "\"body\", the whole email as one string.";

// There is no word about a writer here, since the minutes prompt is built without that line.
// Leaving "owner" out for an unowned action fits ActionItem, whose owner is optional.
const std::string MeetingMinutesTask::defaultSystemPrompt =
    "You write the minutes of a meeting, to be posted in a team chat channel. You are given the meeting's summary. "
    "Write only from it.\n\n"
    "Reply in the same language as the summary. Do not translate it.\n\n"
    "Use only what the summary says. Do not add facts, dates, deadlines or promises that it does not contain. Keep "
    "every owner exactly as written; if an action point has no owner, leave the owner out. If a section says "
    "\"none\", return an empty list for it.\n\n"
    "Be brief. Readers skim a channel. Each item is one short sentence.\n\n"
    "Reply with one JSON object and nothing else, with these keys:\n"
    "\"headline\": one line saying what the meeting settled or was about.\n"
    "\"summary\": one or two sentences.\n"
    "\"decisions\": an array of strings.\n"
    "\"actions\": an array of objects, each with \"text\" and, only when the summary names one, \"owner\".\n"
    "\"questions\": an array of strings, the open questions.";

namespace {

// Both tasks come through here, so an empty system text is treated alike in the two.
Prompt draftPrompt(const std::string& system, std::string user)
{
    Prompt prompt;
    if (!system.empty()) prompt.system = system;
    prompt.user = std::move(user);
    return prompt;
}

} // namespace

Prompt FollowUpEmailTask::prompt(const DraftSource& source) const { return draftPrompt(systemPrompt, source.prompt(true)); }

// The source goes unnamed because the reply is read by itself; nothing in it is compared with the
// summary.
EmailDraftReply FollowUpEmailTask::parse(const std::string& reply, const DraftSource&) const
{
    const Json object = replyJSONObject(reply);
    EmailDraftReply draft;
    draft.subject = replyString("subject", object);
    draft.body = replyString("body", object);
    return draft;
}

Prompt MeetingMinutesTask::prompt(const DraftSource& source) const
{
    return draftPrompt(systemPrompt, source.prompt(false));
}

// The lists go through the readers of SummaryReply, so a change to those readers also changes
// which minutes are accepted.
MinutesReply MeetingMinutesTask::parse(const std::string& reply, const DraftSource&) const
{
    const Json object = replyJSONObject(reply);
    MinutesReply minutes;
    minutes.headline = replyString("headline", object);
    minutes.summary = replyString("summary", object);
    minutes.decisions = SummaryReply::stringList(object, "decisions");
    minutes.actions = SummaryReply::actionItems(object);
    minutes.questions = SummaryReply::stringList(object, "questions");
    return minutes;
}

} // namespace vellumo
