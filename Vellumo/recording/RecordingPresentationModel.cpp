/*
 * Turns recording times into localized text and moves the observable model between idle, recording
 * and blocked. A recording begins with markStarted, which stores the origin and start time that
 * each later showRecording copies into its snapshot; level updates then replace only the input
 * part of that snapshot. Going idle or blocked clears both stored values, so a new markStarted is
 * needed before a recording can show again. The text helpers use ICU and fall back to plain
 * formats when it fails.
 */
#include "recording/RecordingPresentationModel.h"

#include "Strings.h"

#include <fmt/format.h>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vellumo {

namespace {

// An empty tag means the app's formatting locale; a tag ICU cannot parse gives ICU's default
// locale, so callers get a usable locale either way.
icu::Locale icuLocale(const std::string& tag)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::string chosen = tag.empty() ? Strings::formattingLocale() : tag;
    icu::Locale locale = icu::Locale::forLanguageTag(chosen, status);
    return U_SUCCESS(status) ? locale : icu::Locale::getDefault();
}

std::unique_ptr<icu::TimeZone> icuTimeZone(const std::string& timeZone)
{
    if (timeZone.empty()) {
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    }
    // For an ID it does not know, ICU returns its "unknown" zone, which behaves as GMT, rather
    // than null.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

// UDate counts milliseconds since the Unix epoch as a double, so finer fractions are dropped here.
UDate udateOf(SystemTime time)
{
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

struct Day {
    int year, month, day;
    bool operator==(const Day&) const = default;
};

// ICU months start at 0. That does no harm here, as the fields are only compared with each other
// and not displayed.
Day dayOf(icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    return {calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status), calendar.get(UCAL_DATE, status)};
}

} // namespace

std::string RecordingPresentation::clockText(double seconds)
{
    long long n = static_cast<long long>(std::trunc(seconds));
    if (n < 0) {
        n = 0;
    }
    // For 3725.9 seconds n is 3725, so h = 1, m = 125 / 60 = 2 and s = 5, which reads "1:02:05".
    const long long h = n / 3600;
    const long long m = (n - h * 3600) / 60;
    const long long s = n % 60;
    if (n < 3600) {
        return fmt::format("{}:{:02}", m, s);
    }
    return fmt::format("{}:{:02}:{:02}", h, m, s);
}

std::string RecordingPresentation::spokenDuration(double seconds)
{
    // Rounds up, unlike clockText, so 0.2 seconds is spoken as one second. Hours are not split
    // off: 3725 stays 62 minutes and 5 seconds.
    const auto total = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    const long long minutes = total / 60;
    const long long rest = total % 60;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale({});
    icu::MeasureFormat format(locale, UMEASFMT_WIDTH_WIDE, status);
    std::vector<icu::Measure> measures;
    if (U_SUCCESS(status) && minutes > 0) {
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(minutes)), icu::MeasureUnit::createMinute(status),
                              status);
    }
    // Zero seconds are dropped after whole minutes but kept when there are no minutes either, so
    // the list has at least one measure to format.
    if (U_SUCCESS(status) && (rest > 0 || minutes == 0)) {
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(rest)), icu::MeasureUnit::createSecond(status),
                              status);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    if (U_SUCCESS(status)) {
        format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    }
    if (U_FAILURE(status) || text.isEmpty()) {
        return clockText(static_cast<double>(total));
    }
    return utf8(text);
}

std::string RecordingPresentation::notFinalisedTime(SystemTime date, SystemTime now, const std::string& timeZone,
                                                    const std::string& localeTag)
{
    const icu::Locale locale = icuLocale(localeTag);
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, hence release(); keeping the unique_ptr as owner would delete
    // it twice.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuTimeZone(timeZone).release(), locale, status));
    std::unique_ptr<icu::DateFormat> timeFormat(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> dateFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (U_FAILURE(status) || !calendar || !timeFormat || !dateFormat) {
        return Iso8601::format(date);
    }
    // Both formatters take the calendar's zone, so the printed time and the day comparison below
    // agree on where midnight falls.
    timeFormat->setTimeZone(calendar->getTimeZone());
    dateFormat->setTimeZone(calendar->getTimeZone());

    icu::UnicodeString timeText;
    timeFormat->format(udateOf(date), timeText);
    const std::string time = utf8(timeText);

    calendar->setTime(udateOf(date), status);
    const Day recorded = dayOf(*calendar);
    calendar->setTime(udateOf(now), status);
    // Compares calendar days, not elapsed time: 23:50 seen at 00:10 is already yesterday.
    if (dayOf(*calendar) == recorded) {
        return time;
    }
    // The calendar still holds now, so this steps back one calendar day, across month ends too,
    // and is right even when a clock change makes the day 23 or 25 hours long.
    calendar->add(UCAL_DATE, -1, status);
    if (dayOf(*calendar) == recorded) {
        return Strings::format("recording.notFinalised.yesterday",
                               "Time of a recording made yesterday whose session details were not saved.", {time});
    }
    icu::UnicodeString dateText;
    dateFormat->format(udateOf(date), dateText);
    return Strings::format("recording.notFinalised.date",
                           "Time and date of a recording whose session details were not saved.",
                           {time, utf8(dateText)});
}

bool RecordingRetryDecision::canRetry(const RecordingSurfaceState& state)
{
    // The other blocked kinds, notFinalised and failedToStart, allow a retry, in line with
    // RecordingStartPolicy::begin.
    const auto* blocked = state.blocked();
    return !(blocked && blocked->kind == RecordingBlockedState::Kind::microphoneDenied);
}

void RecordingPresentationModel::markStarted(RecordingSnapshot::Origin newOrigin, SystemTime newStartedAt)
{
    origin.set(std::move(newOrigin));
    startedAt.set(newStartedAt);
}

void RecordingPresentationModel::showRecording(double elapsed, const InputLevelSnapshot& input)
{
    // A tick that arrives after showIdle or showBlocked ends here, because both have cleared these
    // values; it cannot bring the recording back.
    if (!origin() || !startedAt()) {
        return;
    }
    const std::string text = RecordingPresentation::clockText(elapsed);
    // Observers run inside set, so on the first call those of state still see isRecording false
    // and the old chrome.
    state.set(RecordingSurfaceState::recording({*origin(), *startedAt(), elapsed, text, input}));
    isRecording.set(true);
    // The text changes once a second, so ticks at 5.2 and 5.8 seconds both give "0:05" and the
    // second one notifies no chrome observer.
    chrome.set(RecordingChrome{*origin(), text});
}

void RecordingPresentationModel::updateInput(const InputLevelSnapshot& input)
{
    const RecordingSnapshot* current = state().recording();
    if (!current) {
        return;
    }
    // Works on a copy because set compares the new value with the stored one to decide whether to
    // notify. Elapsed time and text stay as the last tick left them.
    RecordingSnapshot updated = *current;
    updated.input = input;
    state.set(RecordingSurfaceState::recording(std::move(updated)));
}

void RecordingPresentationModel::showIdle()
{
    origin.set(std::nullopt);
    startedAt.set(std::nullopt);
    state.set(RecordingSurfaceState::idle());
    isRecording.set(false);
    chrome.set(std::nullopt);
}

void RecordingPresentationModel::showBlocked(const RecordingBlockedState& blocked)
{
    origin.set(std::nullopt);
    startedAt.set(std::nullopt);
    state.set(RecordingSurfaceState::blocked(blocked));
    isRecording.set(false);
    chrome.set(std::nullopt);
}

} // namespace vellumo
