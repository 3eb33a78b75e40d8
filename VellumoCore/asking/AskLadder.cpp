/*
 * Works out what to try after a plan has found nothing, and words the reply when that fails too.
 * rungs() turns the plan into an ordered list of looser steps without fetching anything; running
 * them is the caller's part. emptyAnswerText() picks a sentence by intent and number of phrases,
 * and takes its closing words from emptyAnswerScope(), which describes the people, meetings and
 * dates of the plan. No state is kept between calls.
 */
#include "asking/AskLadder.h"

#include "asking/AskChip.h"
#include "library/Calendar.h"
#include "library/DateFormatter.h"

#include "Strings.h"

#include <unicode/listformatter.h>

#include <algorithm>
#include <memory>

namespace vellumo {

namespace {

// A narrow "and" list in the formatting locale.
std::string conjunctionList(const std::vector<std::string>& items)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(Strings::formattingLocale(), status);
    if (U_FAILURE(status))
        locale = icu::Locale::getRoot();
    // ICU functions do nothing when handed a failed status, so it is reset here; otherwise a bad
    // language tag would cost the formatter as well as the locale.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_NARROW, status));
    std::vector<icu::UnicodeString> unicode;
    for (const std::string& item : items)
        unicode.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString out;
    std::string text;
    if (U_SUCCESS(status) && formatter) {
        formatter->format(unicode.data(), static_cast<int32_t>(unicode.size()), out, status);
        if (U_SUCCESS(status)) {
            out.toUTF8String(text);
            return text;
        }
    }
    // Reached when ICU gives no formatter or fails to format: three items become "A, B, C", with
    // no joining word.
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? ", " : "") + items[i];
    return text;
}

} // namespace

std::vector<AskLadderStep> AskLadder::rungs(const AskPlan& plan)
{
    const AskIntent intent = plan.intent;
    const AskFilter& filter = plan.filter;
    std::vector<AskLadderStep> steps;
    // Statistics have no looser form, so their ladder is empty.
    if (intent == AskIntent::stats)
        return steps;
    // Only the text goes; speakers, meetings and dates stay, which makes this the step closest to
    // the plan that failed.
    if (!filter.text.empty()) {
        AskPlan withoutText = plan;
        withoutText.filter.text.clear();
        steps.push_back(AskLadderStep::fetch(std::move(withoutText), AskWidening::droppedText));
    }
    // Questions about actions or meetings skip these two steps and go on to the digests.
    if (intent == AskIntent::digest || intent == AskIntent::utterances) {
        // With two or more meetings there is no single one to read whole, so the step is left out.
        if (filter.meetingIDs.size() == 1)
            steps.push_back(AskLadderStep::wholeMeeting(filter.meetingIDs.front()));
        // Starts from an empty filter, so speakers and meetings are dropped and only the dates are
        // carried over.
        AskPlan period{AskIntent::utterances, {}};
        period.filter.dateRange = filter.dateRange;
        steps.push_back(AskLadderStep::fetch(std::move(period), AskWidening::semanticOnly));
    }
    // The dates stay even in this last and loosest fetch.
    AskPlan recent{AskIntent::digest, {}};
    recent.filter.dateRange = filter.dateRange;
    steps.push_back(AskLadderStep::fetch(std::move(recent), AskWidening::recent));

    std::vector<AskLadderStep> distinct;
    std::vector<AskPlan> kept;
    for (AskLadderStep& step : steps) {
        if (step.kind == AskLadderStep::Kind::fetch) {
            // The earlier step wins. An utterances plan filtered by text and dates alone becomes
            // equal to the period step once its text is dropped, so only the droppedText step
            // remains.
            if (std::find(kept.begin(), kept.end(), step.plan) != kept.end())
                continue;
            // Copied now, because the step is moved from just below.
            kept.push_back(step.plan);
        }
        distinct.push_back(std::move(step));
    }
    return distinct;
}

std::string AskLadder::emptyAnswerScope(const AskPlan& plan, const AskContext& context)
{
    std::vector<std::string> phrases;
    // Meetings and series share one wording. Other chip kinds add nothing here, and the dates are
    // read from the filter afterwards.
    for (const AskChip& chip : AskChip::chips(plan, context, AskWidening::none)) {
        if (chip.kind == AskChip::Kind::speaker)
            phrases.push_back(Strings::format("ask.empty.scope.person", "Limits an empty Ask answer to a person.", {chip.name}));
        else if (chip.kind == AskChip::Kind::meeting || chip.kind == AskChip::Kind::series)
            phrases.push_back(Strings::format("ask.empty.scope.meeting", "Limits an empty Ask answer to a meeting or series.", {chip.name}));
    }
    if (const auto& range = plan.filter.dateRange) {
        const DateFormatter formatter("dMMM", Calendar(context.calendar.timeZoneID, context.calendar.firstWeekday),
                                      Strings::formattingLocale());
        const std::string lower = formatter.format(range->lowerBound);
        const std::string upper = formatter.format(range->upperBound);
        // The bounds are compared as formatted text because a one-day range has two different
        // instants: 5 March 00:00:00 and 5 March 23:59:59 both read as the same day.
        if (lower == upper)
            phrases.push_back(Strings::format("ask.empty.scope.day", "Limits an empty Ask answer to one day.", {lower}));
        else
            phrases.push_back(Strings::format("ask.empty.scope.range", "Limits an empty Ask answer to a date range.", {lower, upper}));
    }
    if (phrases.empty())
        return {};
    // The leading space lets a sentence take the scope directly after a word, and an empty scope
    // then leaves no gap.
    return " " + conjunctionList(phrases);
}

std::string AskLadder::emptyAnswerText(const AskPlan& plan, const AskContext& context)
{
    std::string noun;
    switch (plan.intent) {
    case AskIntent::utterances:
        noun = Strings::localized("ask.empty.noun.lines", "Record type used in an empty Ask answer.");
        break;
    case AskIntent::actions:
        noun = Strings::localized("ask.empty.noun.actions", "Record type used in an empty Ask answer.");
        break;
    case AskIntent::meetings:
    case AskIntent::digest:
    case AskIntent::stats:
        // This text is shared with a navigation label, so it is lowercased to stand inside a
        // sentence.
        noun = askLowercased(Strings::localized("navigation.meetings", "The Meetings destination and the meeting record type."));
        break;
    }
    const std::string scope = emptyAnswerScope(plan, context);
    const std::vector<std::string>& phrases = plan.filter.text;
    if (phrases.size() >= 2) {
        std::vector<std::string> alternatives;
        // Starts at 1 because the first phrase is passed on its own: "budget", "costs" and "spend"
        // give "budget" as the phrase and the other two, in quotation marks, as the list.
        for (std::size_t i = 1; i < phrases.size(); ++i)
            alternatives.push_back("\u201C" + phrases[i] + "\u201D");
        return Strings::format("ask.empty.phrases", "No Ask records matched the first phrase or alternatives. Last value is an optional scope.",
                               {noun, phrases.front(), conjunctionList(alternatives), scope});
    }
    if (phrases.size() == 1)
        return Strings::format("ask.empty.phrase", "No Ask records matched a phrase. Values are the record type, phrase and optional scope.",
                               {noun, phrases.front(), scope});
    if (!scope.empty())
        return Strings::format("ask.empty.scope", "No records of the requested type matched the supplied scope.", {noun, scope});
    return Strings::format("ask.empty.noneRecorded", "No records of the requested type have been recorded.", {noun});
}

} // namespace vellumo
