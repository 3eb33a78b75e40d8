#pragma once

#include "meetings/MeetingListItem.h"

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
    std::string countLabel() const;
};

} // namespace vellumo
