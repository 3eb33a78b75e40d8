#pragma once

#include "meetings/DayRange.h"
#include "meetings/MeetingListItem.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// Day headings of the meetings list and the days of a month that have meetings.
struct MeetingDay {
    // "Today", "Yesterday", else the abbreviated weekday and the day and month
    // ("Tue 12 Mar"), never with a year.
    static std::string heading(SystemTime date, SystemTime now, const Calendar& calendar, const std::string& localeTag);
    // The heading of rows without a start.
    static std::string unknownHeading();

    // The start of the day of the session's start; none without a start.
    static std::optional<SystemTime> day(const Session& session, const Calendar& calendar);
    // The starts of the days in the date's month on which a row started.
    static std::set<SystemTime> daysWithMeetings(const std::vector<MeetingListItem>& rows, SystemTime date,
                                                 const Calendar& calendar);
    // From the month's first instant to the last one before the next month.
    static DateRange monthRange(SystemTime date, const Calendar& calendar);

    // Makes headings for many days with one set of formatters.
    class Headings {
    public:
        Headings(SystemTime now, const Calendar& calendar, const std::string& localeTag);
        Headings(Headings&&) noexcept;
        ~Headings();
        std::string operator()(SystemTime date) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };
};

} // namespace vellumo
