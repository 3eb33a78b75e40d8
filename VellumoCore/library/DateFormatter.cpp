/*
 * Turns instants into locale-arranged text through ICU: single dates, date ranges and weekday
 * names. A formatter resolves its skeleton to a concrete pattern once, on construction, and then
 * reuses the resulting ICU object for each format call. The static functions keep no state and
 * build their ICU objects anew on every call. Time zones come from the Calendar's Engine, which
 * also converts instants to ICU's UDate.
 */
#include "library/DateFormatter.h"

#include "library/CalendarEngine.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtintrv.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

namespace vellumo {

namespace {

// A tag ICU cannot parse gives the root locale, so callers get a usable locale and need no error
// path of their own.
icu::Locale localeOf(const std::string& tag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : locale;
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

// The generator rearranges the skeleton's fields for the locale; if it cannot be made, the
// skeleton text itself serves as the pattern. adoptCalendar takes ownership of its argument, so it
// must be given the clone and not the calendar the Engine owns.
DateFormatter::DateFormatter(std::string_view skeleton, const Calendar& calendar, const std::string& localeTag)
    : impl_(std::make_unique<Impl>())
{
    const icu::Locale locale = localeOf(localeTag);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size())));
    if (U_SUCCESS(status) && generator)
        pattern = generator->getBestPattern(pattern, status);
    // ICU calls do nothing when handed a failed status, so a failure in the pattern step must be
    // cleared before the formatter is built.
    status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    // The formatter reads fields through a copy of the caller's calendar: same zone and rules.
    impl_->format->adoptCalendar(calendar.engine().calendar->clone());
}

// Defaulted here because Impl is complete only in this file. A moved-from formatter has no Impl,
// so format must not be called on it.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(SystemTime time) const
{
    icu::UnicodeString text;
    impl_->format->format(Calendar::Engine::udate(time), text);
    return utf8(text);
}

std::string DateFormatter::interval(std::string_view skeleton, SystemTime first, SystemTime last, const Calendar& calendar,
                                    const std::string& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size())));
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(pattern, localeOf(localeTag), status));
    if (U_FAILURE(status) || !format) {
        // Without an interval formatter both ends are written in full around an en dash, so shared
        // fields repeat: "Dec 1 – Dec 5" where the interval form gives "Dec 1 – 5".
        const DateFormatter single(skeleton, calendar, localeTag);
        return single.format(first) + " \u2013 " + single.format(last);
    }
    // setTimeZone copies the zone, so the Engine keeps its own. Without this call the range would
    // be read in ICU's default zone and could name other days than the calendar does.
    format->setTimeZone(calendar.engine().calendar->getTimeZone());
    const icu::DateInterval span(Calendar::Engine::udate(first), Calendar::Engine::udate(last));
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(&span, text, position, status);
    return utf8(text);
}

// The result is 0-based while Calendar numbers weekdays from 1, so weekday w is at index w - 1:
// Tuesday, 3, is at index 2. ICU's unused entry 0 is skipped, and the count check stops a shorter
// list from being read past its end.
std::vector<std::string> DateFormatter::shortStandaloneWeekdays(const std::string& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(localeOf(localeTag), status);
    int32_t count = 0;
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    std::vector<std::string> result;
    // ICU's list is indexed by UCAL_SUNDAY (1) to UCAL_SATURDAY (7).
    for (int32_t i = UCAL_SUNDAY; i <= UCAL_SATURDAY && i < count; ++i)
        result.push_back(utf8(names[i]));
    return result;
}

} // namespace vellumo
