#pragma once

#include "meetings/MeetingListItem.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One day of the meetings list: its rows under a heading.
struct MeetingSection {
    std::optional<SystemTime> day; // none for the rows without a start
    std::string heading;
    std::vector<const MeetingListItem*> items; // the caller's rows, not copies

    bool operator==(const MeetingSection&) const = default;

    // Days newest first, each day's rows by folder name descending (latest
    // recording first), then one last section for rows without a start.
    static std::vector<MeetingSection> sections(const std::vector<const MeetingListItem*>& rows, SystemTime now,
                                                const Calendar& calendar, const std::string& localeTag);

    // "3 meetings".
    std::string countLabel() const { return countText(items.size()); }
    static std::string countText(std::size_t count);

    // The same sections, made again and again with one calendar and locale: each day's
    // bounds and heading are worked out once and kept, so a reading costs a lookup per row
    // rather than a calendar sum (the list is read again on every keystroke). The headings
    // are made anew when `now` passes into another day. Main thread only, like the calendar.
    class Grouping {
    public:
        Grouping(Calendar calendar, std::string localeTag);
        Grouping(Grouping&&) noexcept;
        Grouping& operator=(Grouping&&) noexcept;
        ~Grouping();

        std::vector<MeetingSection> operator()(const std::vector<const MeetingListItem*>& rows, SystemTime now);
        // The same sections with their headings left empty, for a caller that names only the
        // days it shows (a list of thousands of days draws a screenful of them).
        std::vector<MeetingSection> days(const std::vector<const MeetingListItem*>& rows, SystemTime now);
        // The heading `operator()` gives the section of `day` (none: the rows without a start),
        // relative to the `now` of the last reading; kept like the day bounds.
        const std::string& heading(const std::optional<SystemTime>& day);
        // The first instant of the day holding `time`, as `Calendar::startOfDay` gives it.
        SystemTime startOfDay(SystemTime time);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };
};

} // namespace vellumo
