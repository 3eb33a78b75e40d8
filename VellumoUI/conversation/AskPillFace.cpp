/*
 * Decides whether a draft may be sent and builds the collapsed pill's label from the display
 * state. The label function takes values for all states at once but reads only those its kind
 * needs: the question, elapsed time and slowness while answering, the count once answered. The
 * remaining functions look up fixed localised texts.
 */
#include "conversation/AskPillFace.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo::ui {

bool askCanSubmit(const std::string& draft, bool isEnabled, bool isWorking)
{
    // Compares single bytes with six ASCII blanks, so one other byte anywhere makes the draft
    // count as text. The bytes of a UTF-8 no-break space are not among the six and therefore count
    // too.
    const bool hasText = std::any_of(draft.begin(), draft.end(), [](unsigned char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
    });
    return hasText && isEnabled && !isWorking;
}

std::string askPlaceholder() { return Strings::localized("ask.placeholder.default", "The ask bar with no session open."); }

AskPillLabel askPillLabel(const std::string& kind, const std::string& question, std::int64_t elapsedSeconds, bool isSlow,
                          std::int64_t count)
{
    if (kind == "answering") {
        // Slowness changes the wording here and is also passed on as a flag in the label, so the
        // two stay in step.
        const std::string elapsed =
            isSlow ? Strings::format("ask.pill.elapsedSlow", "How long a slower than usual question has run.",
                                     {static_cast<long long>(elapsedSeconds)})
                   : Strings::format("ask.pill.elapsed", "How long the current question has run.", {static_cast<long long>(elapsedSeconds)});
        return {Strings::format("ask.pill.answering", "The collapsed bar while a question is being answered.", {question}),
                AskPillLabel::Trailing::elapsed, elapsed, isSlow, true};
    }
    // Answers waiting to be read do not change the leading text, which stays the placeholder; only
    // the trailing count tells this state from idle.
    if (kind == "answered")
        return {askPlaceholder(), AskPillLabel::Trailing::unread,
                Strings::plural("ask.pill.answeredCount", "How many questions in this session have answers.", count), false, false};
    // Any kind other than the two exact matches above ends here, so an unknown or differently
    // cased name looks idle.
    return {askPlaceholder(), AskPillLabel::Trailing::shortcut, {}, false, false};
}

std::string askMachineDescription() { return Strings::localized("ask.pill.machineDescription", "The ask bar's text is a model working."); }
std::string askAnsweringShort() { return Strings::localized("ask.pill.answeringShort", "Shown where there is no room for the question."); }
std::string askWorkingLabel() { return Strings::localized("ask.pill.workingLabel", "The ask bar while a question is being answered."); }
std::string askWorkingValue() { return Strings::localized("ask.pill.workingValue", "The ask bar's accessibility value while working."); }
std::string askSubmitLabel() { return Strings::localized("ask.pill.submit", "Sends the typed question."); }

} // namespace vellumo::ui
