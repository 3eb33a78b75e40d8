/*
 * Splits a flat list of meeting rows into day sections and names them, keeping earlier work
 * between calls. `days` puts rows into buckets keyed by the first instant of their day and leaves
 * the headings empty; `heading` supplies the text for one day, and `operator()` runs the two in
 * that order. `days` sets up the heading maker that `heading` reads. Day bounds outlive a change
 * of today, heading texts do not. `sections` uses a Grouping that lives for one call.
 */
#include "meetings/MeetingSection.h"

#include "Strings.h"
#include "meetings/MeetingDay.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

namespace vellumo {

namespace {

// Larger ids come first, compared as they stand. The sort is stable, so rows with equal ids stay
// in the caller's order.
void sortByIDDescending(std::vector<const MeetingListItem*>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const MeetingListItem* a, const MeetingListItem* b) { return a->id > b->id; });
}

} // namespace

struct MeetingSection::Grouping::Impl {
    Calendar calendar;
    std::string localeTag;
    // Days met so far: first instant to the first instant of the next day.
    std::map<SystemTime, SystemTime> days;
    // Today's bounds and the headings made for them, by day.
    std::optional<std::pair<SystemTime, SystemTime>> today;
    std::optional<MeetingDay::Headings> headings;
    std::map<SystemTime, std::string> headingOfDay;
    std::optional<std::string> unknownHeading;

    // The day holding `time`, found among the days met or worked out and kept.
    std::pair<SystemTime, SystemTime> day(SystemTime time)
    {
        // `upper_bound` gives the first kept day starting after `time`, so the entry before it is
        // the one that could hold it. With the 3rd and the 5th kept, a time on the 4th lands on
        // the 3rd, fails the end check and is worked out.
        auto after = days.upper_bound(time);
        if (after != days.begin()) {
            const auto found = std::prev(after);
            if (time < found->second) return *found;
        }
        const SystemTime start = calendar.startOfDay(time);
        const SystemTime end = calendar.startOfNextDay(time);
        // Kept only when it is a day at all; else the one answer stands alone.
        if (start <= time && time < end) days.emplace_hint(after, start, end);
        return {start, end};
    }
};

MeetingSection::Grouping::Grouping(Calendar calendar, std::string localeTag)
    : impl_(std::make_unique<Impl>(Impl{std::move(calendar), std::move(localeTag), {}, {}, {}, {}, {}}))
{
}

MeetingSection::Grouping::Grouping(Grouping&&) noexcept = default;
MeetingSection::Grouping& MeetingSection::Grouping::operator=(Grouping&&) noexcept = default;
MeetingSection::Grouping::~Grouping() = default;

SystemTime MeetingSection::Grouping::startOfDay(SystemTime time) { return impl_->day(time).first; }

std::vector<MeetingSection> MeetingSection::Grouping::days(const std::vector<const MeetingListItem*>& rows, SystemTime now)
{
    Impl& d = *impl_;
    // True on the first call and when `now` leaves today in either direction, as after a clock set
    // back. Headings are relative to today, so they go together; `days` stays, as its bounds do
    // not depend on `now`.
    if (!d.today || now < d.today->first || now >= d.today->second) {
        d.today = d.day(now);
        d.headings.emplace(now, d.calendar, d.localeTag);
        d.headingOfDay.clear();
        d.unknownHeading.reset();
    }
    std::map<SystemTime, std::vector<const MeetingListItem*>, std::greater<>> byDay;
    std::vector<const MeetingListItem*> undated;
    // Rows come by start, so a row mostly falls in the day of the row before it.
    std::optional<std::pair<SystemTime, SystemTime>> last;
    // Set together with `last`. A std::map does not move its values on insertion, so the pointer
    // into `byDay` holds while other days are added.
    std::vector<const MeetingListItem*>* lastItems = nullptr;
    for (const MeetingListItem* row : rows) {
        if (!row->startedAt) {
            undated.push_back(row);
            continue;
        }
        const SystemTime time = *row->startedAt;
        if (!last || time < last->first || time >= last->second) {
            last = d.day(time);
            lastItems = &byDay[last->first];
        }
        lastItems->push_back(row);
    }
    std::vector<MeetingSection> result;
    result.reserve(byDay.size() + 1);
    for (auto& [day, items] : byDay) {
        sortByIDDescending(items);
        result.push_back({day, {}, std::move(items)});
    }
    if (!undated.empty()) {
        sortByIDDescending(undated);
        result.push_back({std::nullopt, {}, std::move(undated)});
    }
    return result;
}

const std::string& MeetingSection::Grouping::heading(const std::optional<SystemTime>& day)
{
    Impl& d = *impl_;
    if (!day) {
        if (!d.unknownHeading) d.unknownHeading = MeetingDay::unknownHeading();
        return *d.unknownHeading;
    }
    // Needs an earlier call of `days`, which creates `headings`. The reference returned points
    // into the cache and ends when `days` clears it for a new today.
    auto found = d.headingOfDay.find(*day);
    if (found == d.headingOfDay.end()) found = d.headingOfDay.emplace(*day, (*d.headings)(*day)).first;
    return found->second;
}

std::vector<MeetingSection> MeetingSection::Grouping::operator()(const std::vector<const MeetingListItem*>& rows,
                                                                 SystemTime now)
{
    auto result = days(rows, now);
    for (auto& section : result) section.heading = heading(section.day);
    return result;
}

std::vector<MeetingSection> MeetingSection::sections(const std::vector<const MeetingListItem*>& rows, SystemTime now,
                                                     const Calendar& calendar, const std::string& localeTag)
{
    return Grouping(calendar, localeTag)(rows, now);
}

std::string MeetingSection::countText(std::size_t count)
{
    return Strings::plural("meetings.section.count", "How many meetings are under a day heading.",
                           static_cast<long long>(count));
}

} // namespace vellumo
