/*
 * Supplies the fixed instruction texts that tell a language model how to take notes on one chunk
 * of a transcript or to summarise a meeting, in a long or a short wording. Each accessor builds
 * its text on the first call and returns a reference to that same string afterwards. The two
 * summary texts share an opening and two paragraphs and add their own key descriptions, while the
 * chunk text is self-contained. Every text asks for a bare JSON object, so its key names and value
 * shapes form a contract with the code that reads the reply.
 */
#include "summaries/SummaryPrompts.h"

namespace vellumo {

// ChunkNotesTask::parse looks up "notes" and "questions" under exactly these spellings, so
// renaming a key here means changing the parser as well. The owner is described as optional, so an
// action that has only "text" is a normal reply and not a damaged one.
const std::string& SummaryPrompts::chunkNotes()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together, and the returned reference stays valid until static objects are destroyed at exit.
    // Adjacent literals are joined with nothing between them, so a fragment whose sentence runs on
    // must end in a space.
    static const std::string prompt =
        "You are reading one part of a longer meeting transcript. List the points that were actually discussed in "
        "this part, the questions that were asked and left unanswered, and any tasks that somebody agreed to do. Use "
        "only what the transcript says: do not infer, conclude or add anything. When the part contains none of "
        "something, leave that list empty, because an empty list is a correct answer and a plausible invention is "
        "not. Leave an action's owner out unless the transcript names the person. Reply with a JSON object with the "
        "keys \"notes\" (an array of short strings), \"questions\" (an array of strings) and \"actions\" (an array of "
        "objects with \"text\" and an optional \"owner\"), and nothing else.";
    return prompt;
}

namespace {

// The shared parts are plain pointers to literals and need no run-time construction. A prompt can
// therefore be built even while global objects of other source files are still being initialised.
const char* const opening = "You summarise meetings. Read the material and report what it actually contains.";

// The owner rules in both summary prompts rest on this paragraph: a label is not a name, so
// "them-1" can never be given as the owner of an action.
const char* const speakersParagraph =
    "Speakers: the speakers are labelled \"me\", \"them\", \"them-1\" and so on. Those labels are not names. A "
    "person has a name only if somebody said that name aloud in the meeting.";

// Shared by the long and the short prompt only. The chunk prompt words the same rule itself, so a
// change made here has to be repeated there if all three are to agree.
const char* const honestyParagraph =
    "Honesty: use only what the material says. Do not infer, conclude, speculate or add anything. When the material "
    "does not support a field, leave it empty: an empty list is a correct answer and a plausible invention is not. "
    "Never invent a person, a number, a date or a commitment.";

} // namespace

// The order of the keys matters. "highlights" comes last because its numbers point at topics the
// model has already written, counted from 1. In the built-in example, [1, 3] picks the reply-time
// topic and the import topic and passes over the second one, Marco's objection. The example must
// keep obeying the rules above it, because its closing paragraph names the properties it
// demonstrates: one action has an owner and the other has no such key.
const std::string& SummaryPrompts::longSummary()
{
    // The first operand has to be a std::string, since two character pointers cannot be added.
    // Neighbouring literals merge before any + is applied, so the blank line and the whole
    // language paragraph form a single operand. The paragraphs carry no line breaks of their own,
    // and each "\n\n" here is what separates them.
    static const std::string prompt = std::string(opening) + "\n\n"
        "Language: write everything in the language the meeting was held in, whether that is English, German or "
        "Spanish. This applies to every field, not only the title. Do not translate the meeting into English.\n\n"
        + speakersParagraph + "\n\n" + honestyParagraph + "\n\n"
        "Diligence: work through the meeting from its beginning to its end. Report the last part of the meeting as "
        "fully as the first, and do not report the same thing twice.\n\n"
        "Reply with a JSON object with these keys and nothing else, one line per key, in this order:\n"
        "\"title\": a short name for the meeting, at most eight words, naming what it was about rather than what "
        "kind of meeting it was.\n"
        "\"summary\": two to four sentences in the meeting's language: what happened, what was decided, what is "
        "blocked.\n"
        "\"decisions\": an array of strings in the meeting's language: what the meeting settled (a choice made, a "
        "proposal accepted or rejected, a plan agreed), one sentence each. What was discussed but not settled is no "
        "decision. A decision may also appear among the topics.\n"
        "\"topics\": an array of strings in the meeting's language, one per subject in the order the subjects came "
        "up, each a sentence saying what was actually said about it: the position taken, the figure given, the "
        "objection raised, how it was settled. A section heading is not a topic: \"Budget\" is a heading, while "
        "\"The travel budget stays at 4,000 euros because the spring trip was cancelled\" is a topic. List as many "
        "topics as the meeting had subjects. Routine procedure (apologies, approving the minutes, motions nobody "
        "disputed) is one topic at most.\n"
        "\"questions\": an array of strings: questions that were asked aloud and that nobody had answered by the end "
        "of the meeting. Add no questions of your own and do not turn subjects into questions. Leave the list empty "
        "when every question was answered.\n"
        "\"actions\": an array of JSON objects, never of strings, each with \"text\" and optionally \"owner\": the "
        "tasks somebody agreed to do. Phrase \"text\" as a verb. Give \"owner\" only as the name of one person that "
        "was spoken aloud; otherwise leave the key out. A job title, a role, a speaker label such as \"them-2\", or "
        "two people at once are all wrong as an owner.\n"
        "\"highlights\": an array of numbers: the positions of the three to five topics that a reader in a hurry "
        "must see first, counting the first topic as 1, most important first, chosen from the topics you have "
        "already written.\n\n"
        "The example below shows the shape and the level of detail for a meeting held in English; your own summary "
        "follows the language of its meeting.\n"
        "{\"title\": \"Moving the support desk to the new ticket system\",\n"
        "\"summary\": \"The team agreed to move the support desk to the new ticket system in May. The import of old "
        "tickets is blocked until the vendor sends the export format.\",\n"
        "\"decisions\": [\"The support desk moves to the new ticket system on 12 May.\", \"Old tickets older than two "
        "years are not imported.\"],\n"
        "\"topics\": [\"Priya said the new system cuts the average reply time in the trial from six hours to four.\", "
        "\"Marco objected that the trial had only two agents; the team accepted the risk because the old contract "
        "ends in June.\", \"The import of old tickets waits for the vendor's export format, which was promised for "
        "last week and has not arrived.\"],\n"
        "\"questions\": [\"Who pays for the second training day?\"],\n"
        "\"actions\": [{\"text\": \"Ask the vendor for the export format\", \"owner\": \"Priya\"}, {\"text\": \"Book "
        "the training room for the first week of May\"}],\n"
        "\"highlights\": [1, 3]}\n\n"
        "In the example each topic says what was concluded or objected to, every action is an object, the action "
        "without a named person has no owner, each decision was settled in the meeting, and the highlights are "
        "numbers that name topics.";
    return prompt;
}

// Differs from the long prompt in more than length. It has no worked example, and it puts
// "actions" and "questions" ahead of "topics", with the instruction to find the actions first.
// "highlights" still follows "topics", because it refers to them by position. Wording that both
// prompts repeat, such as the title rule, is a separate copy in each and must be edited twice.
const std::string& SummaryPrompts::shortSummary()
{
    // Built like the long prompt, with the shared paragraphs in the same places. The language
    // paragraph is not shared: this one ties the reply to the language of the material without
    // listing languages.
    static const std::string prompt = std::string(opening) + "\n\n"
        "Language: reply in the same language as the material. Do not translate it into another language.\n\n"
        + speakersParagraph + "\n\n" + honestyParagraph + "\n\n"
        "Diligence: work through the meeting from its beginning to its end. Report the last part of the meeting as "
        "fully as the first. Do not report the same thing twice, and do not write the same sentence again with a "
        "different name in it.\n\n"
        "Reply with a JSON object with these keys and nothing else, one line per key, in this order:\n"
        "\"title\": a short name for the meeting, at most eight words, naming what it was about rather than what "
        "kind of meeting it was.\n"
        "\"summary\": two to four sentences: what happened, what was decided, what is blocked.\n"
        "\"decisions\": an array of strings: what the meeting settled (a choice made, a proposal accepted or "
        "rejected, a plan agreed), one sentence each. What was discussed but not settled is no decision.\n"
        "\"actions\": an array of JSON objects, never of strings, each with \"text\" and optionally \"owner\": the "
        "tasks somebody agreed to do. Most meetings produce several, so find them before you write the topics. Write "
        "one entry per commitment. Do not turn a topic into an action and do not list a commitment twice. Phrase "
        "\"text\" as a verb. Give \"owner\" only as the name of one person that was spoken aloud; otherwise leave the "
        "key out. A job title, a role, a speaker label or two people at once are all wrong as an owner.\n"
        "\"questions\": an array of strings: report each question that was asked aloud and genuinely left hanging "
        "at the end of the meeting. Add no questions of your own and do not turn subjects into questions.\n"
        "\"topics\": an array of strings, one per subject in the order the subjects came up, each a full sentence "
        "reporting what was said about it: the position taken, the figure given, the objection raised, how it was "
        "settled. Naming the subject is not enough: a reader who sees only the sentence should learn something "
        "that an agenda would not tell. Routine procedure (apologies, approving the minutes, motions nobody "
        "disputed) is one topic at most.\n"
        "\"highlights\": an array of numbers: the positions of the three to five topics that a reader in a hurry "
        "must see first, counting the first topic as 1, most important first, chosen from the topics you have "
        "already written.";
    return prompt;
}

} // namespace vellumo
