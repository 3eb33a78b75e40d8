/*
 * Names the day of a meeting and finds which days of a month have meetings, comparing times by the
 * start of their calendar day. Headings works out today, yesterday and its formatters once and
 * reuses them for each date; heading makes one for a single call.
 */
#include "meetings/MeetingDay.h"

#include "Strings.h"
#include "library/DateFormatter.h"

#include <chrono>

namespace vellumo {

struct MeetingDay::Headings::Impl {
    Calendar calendar;
    SystemTime today;
    SystemTime yesterday;
    DateFormatter weekday;
    DateFormatter dayMonth;
};

// Today and yesterday are fixed from now at construction, so an object kept past midnight goes on
// naming the old days. Make a new one when the day changes.
MeetingDay::Headings::Headings(SystemTime now, const Calendar& calendar, const std::string& localeTag)
{
    const SystemTime today = calendar.startOfDay(now);
    impl_ = std::make_unique<Impl>(Impl{calendar, today, calendar.addingDays(today, -1),
                                        DateFormatter("EEE", calendar, localeTag), DateFormatter("dMMM", calendar, localeTag)});
}

// Defined here because unique_ptr needs the complete Impl to destroy it. A moved-from object has
// no Impl and must not be called.
MeetingDay::Headings::Headings(Headings&&) noexcept = default;
MeetingDay::Headings::~Headings() = default;

std::string MeetingDay::Headings::operator()(SystemTime date) const
{
    const SystemTime day = impl_->calendar.startOfDay(date);
    if (day == impl_->today)
        return Strings::localized("date.today", "Heading for meetings recorded today.");
    if (day == impl_->yesterday)
        return Strings::localized("date.yesterday", "Heading for meetings recorded yesterday.");
    return impl_->weekday.format(date) + " " + impl_->dayMonth.format(date);
}

std::string MeetingDay::heading(SystemTime date, SystemTime now, const Calendar& calendar, const std::string& localeTag)
{
    return Headings(now, calendar, localeTag)(date);
}

std::string MeetingDay::unknownHeading()
{
    return Strings::localized("date.unknown", "Heading for meetings whose date is unavailable.");
}

std::optional<SystemTime> MeetingDay::day(const Session& session, const Calendar& calendar)
{
    if (!session.startedAt)
        return std::nullopt;
    return calendar.startOfDay(*session.startedAt);
}

DateRange MeetingDay::monthRange(SystemTime date, const Calendar& calendar)
{
    // Instants are kept to the millisecond, so the last one before the next month is a millisecond before it.
    return {calendar.startOfMonth(date), calendar.startOfNextMonth(date) - std::chrono::milliseconds(1)};
}

std::set<SystemTime> MeetingDay::daysWithMeetings(const std::vector<MeetingListItem>& rows, SystemTime date,
                                                  const Calendar& calendar)
{
    const DateRange month = monthRange(date, calendar);
    std::set<SystemTime> days;
    // Rows without a start are skipped, and the set merges meetings of one day: for a date in
    // March, starts on 3 March at 09:00 and 14:00 and on 1 April give only the start of 3 March.
    for (const MeetingListItem& row : rows)
        if (row.startedAt && DayRange::contains(month, *row.startedAt))
            days.insert(calendar.startOfDay(*row.startedAt));
    return days;
}

} // namespace vellumo
