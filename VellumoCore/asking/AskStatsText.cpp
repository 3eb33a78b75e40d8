/*
 * Builds the fixed statistics answer from counts already computed. The plan's speaker ids are
 * split into the user and others, and that split, together with whether the user is known, picks
 * the sentence. Period, duration and meeting count are each localised first and then placed into
 * that sentence as arguments. Nothing is kept between calls.
 */
#include "asking/AskStatsText.h"

#include "library/Calendar.h"
#include "library/DateFormatter.h"

#include "Strings.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <memory>
#include <vector>

namespace vellumo {

namespace {

// Returns the first speaker id that is not the user's. With no known user, the first id of the
// filter counts as another person.
std::optional<std::string> otherPerson(const AskPlan& plan, const std::optional<AskContext::Speaker>& self)
{
    for (const std::string& id : plan.filter.speakerIDs)
        if (!self || id != self->id)
            return id;
    return std::nullopt;
}

std::string meetingCount(std::int64_t count)
{
    return Strings::plural("ask.stats.meetingCount", "A meeting count inside a statistics answer.", count);
}

} // namespace

bool AskStatsText::isPeriodOnly(const AskPlan& plan, const std::optional<AskContext::Speaker>& selfSpeaker)
{
    const AskFilter& filter = plan.filter;
    if (!filter.text.empty() || !filter.meetingIDs.empty() || !filter.seriesNames.empty())
        return false;
    // Counts entries, not distinct ids, so the same other person listed twice makes 2 and fails
    // the test.
    std::size_t others = 0;
    for (const std::string& id : filter.speakerIDs)
        if (!selfSpeaker || id != selfSpeaker->id)
            ++others;
    return others <= 1;
}

std::string AskStatsText::periodText(const DateRange& range, const AskCalendar& calendar)
{
    const DateFormatter formatter("dMMM", Calendar(calendar.timeZoneID, calendar.firstWeekday), Strings::formattingLocale());
    const std::string lower = formatter.format(range.lowerBound);
    const std::string upper = formatter.format(range.upperBound);
    // The formatted texts are compared, not the instants, so 09:00 and 17:00 on one day in the
    // calendar's zone collapse into the one-day phrase.
    if (lower == upper)
        return Strings::format("ask.stats.period.day", "One-day period appended to a statistics answer.", {lower});
    return Strings::format("ask.stats.period.range", "Date range appended to a statistics answer.", {lower, upper});
}

std::string AskStatsText::durationText(std::int64_t seconds)
{
    // Seconds are cut off, not rounded: 3725 gives 1 hour and 2 minutes, 7200 gives 2 hours alone,
    // and 59 leaves neither unit.
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds % 3600) / 60;
    std::string text;
    if (hours > 0 || minutes > 0) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(Strings::formattingLocale(), status);
        if (U_FAILURE(status))
            locale = icu::Locale::getRoot();
        // ICU calls do nothing when handed a failed status, so a locale failure must be cleared
        // here or the root locale fallback could not format either.
        status = U_ZERO_ERROR;
        icu::MeasureFormat format(locale, UMEASFMT_WIDTH_SHORT, status);
        std::vector<icu::Measure> measures;
        // Hours go in before minutes because the measures are formatted in the order given. Each
        // Measure takes ownership of the unit pointer created for it.
        if (hours > 0)
            measures.emplace_back(icu::Formattable(static_cast<int64_t>(hours)), icu::MeasureUnit::createHour(status), status);
        if (minutes > 0)
            measures.emplace_back(icu::Formattable(static_cast<int64_t>(minutes)), icu::MeasureUnit::createMinute(status), status);
        icu::UnicodeString out;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position, status);
        if (U_SUCCESS(status))
            out.toUTF8String(text);
    }
    // Anything under a minute arrives here with no text.
    if (text.empty())
        return Strings::localized("ask.stats.zeroMinutes", "A zero-minute duration.");
    return text;
}

std::string AskStatsText::answerText(const AskStats& stats, const AskPlan& plan,
                                     const std::optional<AskContext::Speaker>& selfSpeaker, const AskCalendar& calendar)
{
    // Without a date range the period stays an empty argument, so the later arguments keep their
    // positions in the sentence.
    const std::string period = plan.filter.dateRange ? periodText(*plan.filter.dateRange, calendar) : std::string();
    const std::optional<std::string> other = otherPerson(plan, selfSpeaker);

    if (stats.meetings <= 0) {
        // The wording addressed to the user needs a known user and no other person in the filter;
        // otherwise the neutral sentence is used.
        if (!other && selfSpeaker)
            return Strings::format("ask.stats.noneForYou", "The user had no meetings in an optional period.", {period});
        return Strings::format("ask.stats.noneMatched", "No meetings matched in an optional period.", {period});
    }
    if (other) {
        for (const AskStats::Person& person : stats.people)
            if (person.id == *other)
                return Strings::format("ask.stats.person", "Person, meeting count, optional period, then total meeting duration.",
                                       {person.name, meetingCount(person.meetings), period, durationText(person.seconds)});
    }
    // Past this return selfSpeaker is known to be set, which the loop below relies on when it
    // dereferences it.
    if (!selfSpeaker)
        return Strings::format("ask.stats.anonymous", "Meeting count, optional period, then total duration when the user is unknown.",
                               {meetingCount(stats.meetings), period, durationText(stats.totalSeconds)});
    std::string text = Strings::format("ask.stats.you", "The user's meeting count, optional period, then total duration.",
                                       {meetingCount(stats.meetings), period, durationText(stats.totalSeconds)});
    // Takes the first listed person who is not the user, so the sentence holds only if
    // stats.people is sorted by meetings, most first. When the user is the only one listed, the
    // answer ends after the totals.
    for (const AskStats::Person& person : stats.people)
        if (person.id != selfSpeaker->id) {
            text += " " + Strings::format("ask.stats.topPerson", "The person the user met most, then their meeting count together.",
                                          {person.name, meetingCount(person.meetings)});
            break;
        }
    return text;
}

} // namespace vellumo
