/*
 * Writes the prompt that asks a language model to answer from a fetched result, and checks the
 * reply that comes back. The prompt joins the earlier turns, notes on how the records were found,
 * the records and last the question; parsing trims the reply and cuts it at a sentence end when it
 * runs over the limit for that result. The length methods build the lines the prompt would use and
 * measure those, so history and transcripts can be fitted to a budget beforehand. Lengths and
 * limits share the unit of askCharacterCount.
 */
#include "asking/AskAnswerTask.h"

#include "asking/AskDayFormat.h"
#include "asking/AskReplyError.h"
#include "asking/AskText.h"
#include "foundation/Text.h"
#include "search/ChunkEmbedding.h"
#include "sessions/Transcript.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <unordered_set>

namespace vellumo {

namespace {

constexpr std::string_view dash = " \u2014 ";

// One formatter per prompt: the system's zone, English names.
struct PromptDates {
    AskDayFormat format{"EEE d MMM", ""};
    std::string operator()(SystemTime time) const { return format.format(time); }
};

std::string meetingLineWith(const MeetingBrief& brief, const std::optional<AskContext::Speaker>& self, const PromptDates& dates)
{
    std::vector<std::string> participants;
    // A brief holds names without ids, so the user is recognised by name here.
    for (const std::string& name : brief.participants)
        participants.push_back(AskAnswerTask::personLabel(name, std::nullopt, self));
    // Seconds are cut to whole minutes: 3599 gives 59 min, and anything under a minute gives 0
    // min.
    std::vector<std::string> parts{brief.title.value_or("Untitled"), dates(brief.startedAt),
                                   std::to_string(brief.durationSeconds / 60) + " min",
                                   participants.empty() ? std::string("nobody identified") : askJoined(participants, ", ")};
    if (brief.group)
        parts.push_back(*brief.group);
    return askJoined(parts, dash);
}

std::string ownerSuffix(const std::optional<std::string>& owner, const std::optional<AskContext::Speaker>& self)
{
    return owner ? " (" + AskAnswerTask::personLabel(*owner, std::nullopt, self) + ")" : std::string();
}

std::vector<std::string> transcriptLinesWith(const MeetingBrief& meeting, const std::optional<SummaryRecord>& summary,
                                             const std::vector<Utterance>& lines,
                                             const std::optional<AskContext::Speaker>& self, const PromptDates& dates)
{
    std::vector<std::string> out{meetingLineWith(meeting, self, dates)};
    if (summary)
        out.push_back("  (summary) " + summary->text);
    out.emplace_back("Lines from the transcript:");
    for (const Utterance& line : lines)
        out.push_back(AskAnswerTask::utteranceLine(line, self));
    return out;
}

std::int64_t linesLength(const std::vector<std::string>& lines)
{
    // The extra one per line stands for the line break that follows it once the block is joined
    // into a prompt.
    std::int64_t length = 0;
    for (const std::string& line : lines)
        length += askCharacterCount(line) + 1;
    return length;
}

std::vector<std::string> statsBlock(const AskStats& stats, const AskAnswerTask::Input& input, const PromptDates& dates)
{
    std::vector<std::string> lines;
    const auto& self = input.selfSpeaker;
    bool forUser = self.has_value();
    for (const std::string& id : input.speakerIDs)
        if (!self || id != self->id)
            forUser = false;
    const std::string minutes = std::to_string(stats.totalSeconds / 60);
    if (forUser) {
        lines.push_back("Meetings " + self->name + " (you) was in: " + std::to_string(stats.meetings));
        lines.push_back("Total time for " + self->name + " (you): " + minutes + " minutes");
    } else {
        lines.push_back("Meetings: " + std::to_string(stats.meetings));
        lines.push_back("Total time: " + minutes + " minutes");
    }
    if (stats.range)
        lines.push_back("From " + dates(stats.range->lowerBound) + " to " + dates(stats.range->upperBound));
    // Lengths are of whole meetings, so people's minutes can add up to more than the total: two
    // people in one 30-minute meeting show 30 each against a total of 30. A tally carries an id,
    // so the user is matched by that and not by name.
    for (const AskStats::Person& person : stats.people)
        lines.push_back("  " + person.name + (self && person.id == self->id ? " (you)" : "") + ": " +
                        std::to_string(person.meetings) + " meetings, " + std::to_string(person.seconds / 60) + " minutes");
    return lines;
}

std::vector<std::string> recordsBlock(const AskAnswerTask::Input& input, const PromptDates& dates)
{
    const auto& self = input.selfSpeaker;
    // Keys from every earlier turn are pooled, so a record shown at any point counts as shown, not
    // just one from the last answer.
    std::unordered_set<AskRecordKey, AskRecordKeyHash> shown;
    for (const AskAnswerHistory& entry : input.history)
        shown.insert(entry.shown.begin(), entry.shown.end());
    // With no earlier turns every record would be new, so the marks are left out altogether.
    const bool marking = !input.history.empty();
    auto mark = [&](const AskRecordKey& key) -> std::string {
        if (!marking)
            return {};
        return shown.count(key) ? "  (already shown)" : "  (new)";
    };

    std::vector<std::string> lines;
    const AskResult& result = input.result;
    if (auto c = result.as<AskResult::Meetings>()) {
        lines.emplace_back("Meetings:");
        for (const MeetingBrief& brief : c->briefs)
            lines.push_back("  " + meetingLineWith(brief, self, dates) + mark(AskRecordKey::forMeeting(brief.id)));
    } else if (auto c = result.as<AskResult::Digest>()) {
        for (const MeetingDigest& digest : c->digests) {
            // The mark goes on the heading line because the key stands for the meeting and its
            // summary together; the indented lines below belong to that one record.
            lines.push_back(meetingLineWith(digest.meeting, self, dates) + mark(AskRecordKey::forDigest(digest.meeting.id)));
            if (const auto& summary = digest.summary) {
                lines.push_back("  " + summary->text);
                if (!summary->decisions.empty())
                    lines.push_back("  Decided: " + askJoined(summary->decisions, "; "));
                if (!summary->topics.empty())
                    lines.push_back("  Topics: " + askJoined(summary->topics, "; "));
                if (!summary->actions.empty()) {
                    std::vector<std::string> items;
                    for (const ActionItem& item : summary->actions)
                        items.push_back(item.text + ownerSuffix(item.owner, self));
                    lines.push_back("  Agreed: " + askJoined(items, "; "));
                }
                if (!summary->questions.empty())
                    lines.push_back("  Left open: " + askJoined(summary->questions, "; "));
            } else {
                lines.emplace_back("  (this meeting has not been summarised yet)");
            }
            lines.emplace_back();
        }
    } else if (auto c = result.as<AskResult::Utterances>()) {
        lines.emplace_back("Lines from the transcripts:");
        for (const Utterance& line : c->lines)
            lines.push_back(AskAnswerTask::utteranceLine(line, self) + mark(AskRecordKey::forUtterance(line.meetingID, line.startMs)));
    } else if (auto c = result.as<AskResult::Actions>()) {
        lines.emplace_back("Agreed actions:");
        for (const ActionRow& row : c->rows)
            lines.push_back("  " + row.text + ownerSuffix(row.owner, self) + std::string(dash) +
                            row.meeting.title.value_or("untitled") + mark(AskRecordKey::forAction(row.id)));
    } else if (auto c = result.as<AskResult::Stats>()) {
        lines = statsBlock(c->stats, input, dates);
    } else if (auto c = result.as<AskResult::Transcript>()) {
        // Lines of a transcript carry no new or shown marks, even when there are earlier turns.
        lines = transcriptLinesWith(c->meeting, c->summary, c->lines, self, dates);
    }
    return lines;
}

// Drops trailing white space, line breaks included.
icu::UnicodeString withoutTrailingSpace(icu::UnicodeString text)
{
    // Steps by code point, so a character made of two UTF-16 units is tested whole and never
    // split. Text that is all white space ends at zero and comes back empty.
    int32_t end = text.length();
    while (end > 0) {
        UChar32 c = text.char32At(text.moveIndex32(end, -1));
        if (!u_isUWhiteSpace(c))
            break;
        end = text.moveIndex32(end, -1);
    }
    text.truncate(end);
    return text;
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::int64_t askCharacterCount(std::string_view text)
{
    return ChunkEmbedding::characterCount(text);
}

const std::string& AskAnswerTask::defaultSystemPrompt()
{
    // The last sentence depends on the marks recordsBlock adds to records, so a change of wording
    // there has to be matched here. The string is built on first use and kept from then on, so the
    // returned reference stays valid between calls.
    static const std::string text =
        "You are answering a question about recorded meetings, using only the records given to you. Use only what "
        "they say; do not infer, conclude, or add anything that is not there. If they do not answer the question, "
        "say so plainly instead of guessing. Reply with plain prose and nothing else \u2014 no preamble, no headings, "
        "no bullet list, no records repeated back verbatim. Keep it to a sentence or two unless you were given "
        "several meetings' summaries, in which case a short paragraph that draws them together is right.\n\n"
        "You may be shown earlier turns of this conversation. Use them only to understand what the question refers "
        "to and what has already been covered \u2014 every claim in your answer must still come from the records "
        "below. Records you have already shown are marked; when you are asked whether there is anything else, "
        "answer from the ones marked new.";
    return text;
}

std::string AskAnswerTask::personLabel(const std::string& name, const std::optional<std::string>& speakerID,
                                       const std::optional<AskContext::Speaker>& selfSpeaker)
{
    if (!selfSpeaker)
        return name;
    // An id settles the matter when there is one, so a namesake with another id is not marked.
    // Only without an id are names compared, ignoring case and any white space around the given
    // name. The label itself uses the name as given, untrimmed.
    const bool isUser = speakerID ? *speakerID == selfSpeaker->id
                                  : askLowercased(trimmedWhitespace(name)) == askLowercased(selfSpeaker->name);
    return isUser ? name + " (you)" : name;
}

std::string AskAnswerTask::meetingLine(const MeetingBrief& brief, const std::optional<AskContext::Speaker>& selfSpeaker)
{
    return meetingLineWith(brief, selfSpeaker, PromptDates{});
}

std::string AskAnswerTask::utteranceLine(const Utterance& line, const std::optional<AskContext::Speaker>& selfSpeaker)
{
    // A voice without a name is shown by its label and is not marked as the user, even when the
    // line has a speaker id.
    const std::string speaker = line.speakerName ? personLabel(*line.speakerName, line.speakerID, selfSpeaker) : line.label;
    return "  [" + line.meetingTitle.value_or(line.meetingFolder) + " " + formatTimestamp(line.startMs) + "] " + speaker +
           ": " + line.text;
}

std::vector<std::string> AskAnswerTask::historyBlock(const std::vector<AskAnswerHistory>& history)
{
    std::vector<std::string> lines;
    // No turns give no lines at all, not even the heading, so an empty history measures zero.
    if (history.empty())
        return lines;
    lines.emplace_back("Earlier in this conversation:");
    for (const AskAnswerHistory& entry : history) {
        lines.push_back("  asked: " + entry.question);
        lines.push_back("  answered: " + entry.answer);
        if (entry.recordCount != 0)
            lines.push_back("  (showed " + std::to_string(entry.recordCount) + " record" + (entry.recordCount == 1 ? "" : "s") + ")");
        else
            lines.emplace_back("  (showed nothing)");
    }
    lines.emplace_back();
    return lines;
}

std::int64_t AskAnswerTask::historyLength(const std::vector<AskAnswerHistory>& history)
{
    return linesLength(historyBlock(history));
}

std::vector<AskAnswerHistory> AskAnswerTask::trimHistory(std::vector<AskAnswerHistory> history, std::int64_t budget)
{
    // Turns go from the front, so those at the end of the list are kept longest. The whole block
    // is measured anew each time because its heading and closing empty line count too. A single
    // turn over the budget is dropped as well, and an empty history ends the loop even when the
    // budget is below zero.
    while (!history.empty() && historyLength(history) > budget)
        history.erase(history.begin());
    return history;
}

std::vector<std::string> AskAnswerTask::transcriptLines(const MeetingBrief& meeting, const std::optional<SummaryRecord>& summary,
                                                        const std::vector<Utterance>& lines,
                                                        const std::optional<AskContext::Speaker>& selfSpeaker)
{
    return transcriptLinesWith(meeting, summary, lines, selfSpeaker, PromptDates{});
}

std::int64_t AskAnswerTask::transcriptLength(const MeetingBrief& meeting, const std::optional<SummaryRecord>& summary,
                                             const std::vector<Utterance>& lines,
                                             const std::optional<AskContext::Speaker>& selfSpeaker)
{
    // Measures the same lines the prompt gets for a transcript, since both come from
    // transcriptLinesWith, so a change to their layout is counted without further work.
    return linesLength(transcriptLines(meeting, summary, lines, selfSpeaker));
}

std::optional<std::string> AskAnswerTask::widenedNote(AskWidening widening)
{
    std::string phrase;
    // There is no default case, so a compiler that warns of unhandled enumerators can point out a
    // new widening. One without a phrase would leave a gap in the sentence below.
    switch (widening) {
    case AskWidening::none:
    case AskWidening::replanned:
        return std::nullopt;
    case AskWidening::droppedText:
        phrase = "searching the same meetings without the topic phrase";
        break;
    case AskWidening::wholeMeeting:
        phrase = "reading the whole meeting instead of the lines that matched";
        break;
    case AskWidening::semanticOnly:
        phrase = "searching what was said across every meeting and speaker, keeping nothing of the plan but the period "
                 "the question covered";
        break;
    case AskWidening::recent:
        phrase = "falling back to the meetings in the period the question covered";
        break;
    }
    return "The question did not match anything directly. These records were found by " + phrase +
           ". They are related to the question, not matched to it. Say so plainly first \u2014 that you could not find "
           "what was asked for \u2014 and then say what these records do show. Do not present them as the answer to "
           "the question.";
}

std::int64_t AskAnswerTask::characterLimit(const AskResult& result, AskWidening widened)
{
    // A transcript has to be picked out by type first, because its kind is reported as digest and
    // would give it the digest limit.
    const std::int64_t base = result.as<AskResult::Transcript>() ? AskLimits::transcriptAnswerCharacters
                                                                  : AskLimits::answerCharacters(result.kind());
    // The note for a widened search asks the reply to open by saying that nothing was found, which
    // takes room on top of the answer itself.
    return base + (isLadderWidening(widened) ? AskLimits::widenedNoteCharacters : 0);
}

Prompt AskAnswerTask::prompt(const Input& input) const
{
    const PromptDates dates;
    std::vector<std::string> lines = recordsBlock(input, dates);
    // An empty result can still produce a bare heading or figures of zero, so emptiness is asked
    // of the result and not of the lines, and the whole block is replaced.
    if (input.result.isEmpty())
        lines = {"Nothing matched."};
    // Each optional part brings its own closing empty line, so one that is absent leaves no gap.
    // The order matters to the model: the notes come right before the records they qualify.
    std::vector<std::string> top = historyBlock(input.history);
    if (!input.provenance.matchedOnTopic) {
        top.emplace_back("These records were not matched against a topic \u2014 they are simply what the other filters "
                         "left in scope.");
        top.emplace_back();
    }
    if (auto note = widenedNote(input.provenance.widened)) {
        top.push_back(*note);
        top.emplace_back();
    }
    top.insert(top.end(), lines.begin(), lines.end());
    top.emplace_back();
    top.push_back("Question: " + input.question);

    Prompt prompt;
    if (!systemPrompt.empty())
        prompt.system = systemPrompt;
    prompt.user = askJoined(top, "\n");
    return prompt;
}

std::string AskAnswerTask::parse(const std::string& reply, const Input& input) const
{
    // Trimming comes first, so a reply of white space alone counts as empty and outer white space
    // does not use up the limit.
    std::string text = trimmedWhitespace(reply);
    if (text.empty())
        throw AskReplyError(AskReplyError::Kind::emptySentence);
    const std::int64_t limit = characterLimit(input.result, input.provenance.widened);
    // A reply exactly at the limit passes whole. A longer one loses sentences from its end, and
    // fails only when no leading sentence fits or the text cannot be split.
    if (askCharacterCount(text) <= limit)
        return text;
    if (auto cut = truncatedAtSentence(text, limit))
        return *cut;
    throw AskReplyError(AskReplyError::Kind::sentenceTooLong);
}

std::optional<std::string> truncatedAtSentence(std::string_view text, std::int64_t limit)
{
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status) || !sentences)
        return std::nullopt;
    // The iterator reads this string without taking a copy, so it must stay alive and unchanged
    // until the loop ends.
    sentences->setText(unicode);
    std::optional<std::string> best;
    // Each step takes the text from its start to the next sentence end, so the candidates only
    // grow and the first one over the limit ends the search. With sentence ends at 40, 90 and 130
    // characters and a limit of 100, the 90-character prefix is returned.
    for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE; end = sentences->next()) {
        // ICU counts the white space after a sentence as part of it. Dropping it before measuring
        // keeps a sentence that just fits from being refused for the space behind it.
        std::string candidate = utf8(withoutTrailingSpace(unicode.tempSubString(0, end)));
        if (askCharacterCount(candidate) > limit)
            break;
        best = std::move(candidate);
    }
    // A text of white space alone leaves an empty prefix, which counts as no cut at all.
    if (best && best->empty())
        return std::nullopt;
    return best;
}

} // namespace vellumo
