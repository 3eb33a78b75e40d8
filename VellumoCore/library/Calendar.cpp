#include "library/Calendar.h"

#include "library/CalendarEngine.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <stdexcept>

namespace vellumo {

namespace {

std::unique_ptr<icu::Calendar> makeCalendar(const std::string& timeZoneID, int firstWeekday)
{
    icu::TimeZone* zone = timeZoneID.empty() ? icu::TimeZone::detectHostTimeZone()
                                             : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: weeks begin where the caller says, not where a locale would.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        throw std::runtime_error("no Gregorian calendar: " + std::string(u_errorName(status)));
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday < 1 || firstWeekday > 7 ? 1 : firstWeekday));
    return calendar;
}

} // namespace

UDate Calendar::Engine::udate(SystemTime time)
{
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

SystemTime Calendar::Engine::systemTime(UDate date)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(date))));
}

icu::Calendar& Calendar::Engine::at(SystemTime time) const
{
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(udate(time), status);
    return *calendar;
}

SystemTime Calendar::Engine::now() const
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = calendar->getTime(status);
    return systemTime(date);
}

Calendar::Calendar(const std::string& timeZoneID, int firstWeekday)
    : timeZoneID_(timeZoneID)
    , firstWeekday_(firstWeekday < 1 || firstWeekday > 7 ? 1 : firstWeekday)
    , engine_(std::make_unique<Engine>(Engine{makeCalendar(timeZoneID, firstWeekday_)}))
{
}

Calendar Calendar::current(const std::string& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    std::unique_ptr<icu::Calendar> localized(icu::Calendar::createInstance(locale, status));
    const int first = U_SUCCESS(status) && localized ? static_cast<int>(localized->getFirstDayOfWeek()) : 1;
    return Calendar({}, first);
}

Calendar::Calendar(const Calendar& other)
    : timeZoneID_(other.timeZoneID_)
    , firstWeekday_(other.firstWeekday_)
    , engine_(std::make_unique<Engine>(Engine{std::unique_ptr<icu::Calendar>(other.engine_->calendar->clone())}))
{
}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other)
        *this = Calendar(other);
    return *this;
}

Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

// Midnight of the day (or of the month's first day) holding `time`. A zone whose
// clocks skip midnight begins that day at the first instant after the gap,
// which ICU's lenient handling of the skipped wall time gives.
SystemTime Calendar::Engine::midnight(SystemTime time, bool firstOfMonth) const
{
    icu::Calendar& working = at(time);
    UErrorCode status = U_ZERO_ERROR;
    const int year = working.get(UCAL_EXTENDED_YEAR, status);
    const int month = working.get(UCAL_MONTH, status);
    const int day = firstOfMonth ? 1 : working.get(UCAL_DATE, status);
    working.clear();
    working.set(UCAL_EXTENDED_YEAR, year);
    working.set(UCAL_MONTH, month);
    working.set(UCAL_DATE, day);
    return now();
}

SystemTime Calendar::startOfDay(SystemTime time) const
{
    Engine& engine = *engine_;
    if (engine.lastDayStart <= time && time < engine.nextDayStart)
        return engine.lastDayStart;
    const SystemTime start = engine.midnight(time, false);
    engine.lastDayStart = start;
    // The next day's midnight, found from an instant half a day into it: a day after this
    // midnight's wall time is not always the next midnight (a zone that skips 00:00 to 01:00
    // on one day begins the next at 00:00, an hour earlier). A day is 23 to 25 hours long,
    // and a day a zone skips altogether is passed over.
    engine.nextDayStart = engine.midnight(start + std::chrono::hours(36), false);
    return start;
}

SystemTime Calendar::startOfNextDay(SystemTime time) const
{
    // Finding the day keeps it, with the next day's midnight.
    startOfDay(time);
    return engine_->nextDayStart;
}

SystemTime Calendar::addingDays(SystemTime time, int days) const
{
    icu::Calendar& calendar = engine_->at(time);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(UCAL_DATE, days, status);
    return engine_->now();
}

SystemTime Calendar::addingMonths(SystemTime time, int months) const
{
    icu::Calendar& calendar = engine_->at(time);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(UCAL_MONTH, months, status);
    return engine_->now();
}

SystemTime Calendar::startOfMonth(SystemTime time) const
{
    return engine_->midnight(time, true);
}

SystemTime Calendar::startOfNextMonth(SystemTime time) const
{
    return startOfMonth(addingMonths(startOfMonth(time), 1));
}

int Calendar::weekday(SystemTime time) const
{
    UErrorCode status = U_ZERO_ERROR;
    return engine_->at(time).get(UCAL_DAY_OF_WEEK, status);
}

int Calendar::monthIndex(SystemTime time) const
{
    icu::Calendar& calendar = engine_->at(time);
    UErrorCode status = U_ZERO_ERROR;
    return calendar.get(UCAL_EXTENDED_YEAR, status) * 12 + calendar.get(UCAL_MONTH, status);
}

int Calendar::year(SystemTime time) const
{
    UErrorCode status = U_ZERO_ERROR;
    return engine_->at(time).get(UCAL_EXTENDED_YEAR, status);
}

} // namespace vellumo
