#include "meetings/MeetingSection.h"

#include "Strings.h"
#include "meetings/MeetingDay.h"

#include <algorithm>
#include <functional>
#include <map>

namespace vellumo {

namespace {

void sortByIDDescending(std::vector<const MeetingListItem*>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const MeetingListItem* a, const MeetingListItem* b) { return a->id > b->id; });
}

} // namespace

std::vector<MeetingSection> MeetingSection::sections(const std::vector<const MeetingListItem*>& rows, SystemTime now,
                                                     const Calendar& calendar, const std::string& localeTag)
{
    std::map<SystemTime, std::vector<const MeetingListItem*>, std::greater<>> byDay;
    std::vector<const MeetingListItem*> undated;
    for (const MeetingListItem* row : rows) {
        if (row->startedAt)
            byDay[calendar.startOfDay(*row->startedAt)].push_back(row);
        else
            undated.push_back(row);
    }
    std::vector<MeetingSection> result;
    result.reserve(byDay.size() + 1);
    const MeetingDay::Headings heading(now, calendar, localeTag);
    for (auto& [day, items] : byDay) {
        sortByIDDescending(items);
        result.push_back({day, heading(day), std::move(items)});
    }
    if (!undated.empty()) {
        sortByIDDescending(undated);
        result.push_back({std::nullopt, MeetingDay::unknownHeading(), std::move(undated)});
    }
    return result;
}

std::string MeetingSection::countLabel() const
{
    return Strings::plural("meetings.section.count", "How many meetings are under a day heading.",
                           static_cast<long long>(items.size()));
}

} // namespace vellumo
