#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;
using namespace std::chrono_literals;

namespace {

TEST(Calendar, DaysFollowTheZoneAcrossDaylightSavingChanges)
{
    const Calendar calendar = berlin();
    // 29 March 2026: clocks go from 02:00 to 03:00 in Berlin; the day has 23 hours.
    const SystemTime dayStart = at("2026-03-29T00:00:00+01:00");
    EXPECT_EQ(calendar.startOfDay(at("2026-03-29T23:59:59+02:00")), dayStart);
    EXPECT_EQ(calendar.addingDays(dayStart, 1), at("2026-03-30T00:00:00+02:00"));
    EXPECT_EQ(calendar.addingDays(dayStart, 1) - dayStart, 23h);
    // 25 October 2026 has 25 hours.
    const SystemTime autumn = at("2026-10-25T00:00:00+02:00");
    EXPECT_EQ(calendar.addingDays(autumn, 1) - autumn, 25h);
    // The same instant is on another day in New York.
    EXPECT_EQ(newYork().startOfDay(at("2026-03-29T03:00:00+02:00")), at("2026-03-28T00:00:00-04:00"));
    EXPECT_EQ(calendar.weekday(dayStart), 1); // a Sunday
    EXPECT_EQ(calendar.startOfMonth(at("2026-03-31T23:30:00+02:00")), at("2026-03-01T00:00:00+01:00"));
    EXPECT_EQ(calendar.startOfNextMonth(at("2026-02-10T12:00:00+01:00")), at("2026-03-01T00:00:00+01:00"));
}

// The calendar keeps the day it last found: asked again and again, in order or not, it
// must answer as a fresh calendar does, on days that do not begin 24 hours after the last.
TEST(Calendar, AKeptDayAndTheNextDayBeginAtTheirMidnights)
{
    struct Case {
        const char* zone;
        const char* around;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2026-03-29T12:00:00Z"},       // 02:00 becomes 03:00
        {"Europe/Berlin", "2026-10-25T12:00:00Z"},       // 03:00 becomes 02:00
        {"America/Santiago", "2024-09-08T12:00:00Z"},    // 00:00 becomes 01:00: that day begins at 01:00
        {"America/Santiago", "2024-04-07T12:00:00Z"},    // 00:00 becomes 23:00 the evening before
        {"Pacific/Apia", "2011-12-30T12:00:00Z"},        // 30 December never happened there
        {"Australia/Lord_Howe", "2025-10-04T16:00:00Z"}, // half an hour forward
    };
    for (const auto& c : cases) {
        const Calendar kept(c.zone, 1);
        const SystemTime middle = at(c.around);
        // Every 17 minutes over three days, forwards, then backwards.
        std::vector<SystemTime> times;
        for (int n = 0; n < 3 * 24 * 60 / 17; ++n) times.push_back(middle - 36h + std::chrono::minutes(17 * n));
        std::vector<SystemTime> backwards(times.rbegin(), times.rend());
        for (const auto* order : {&times, &backwards})
            for (const SystemTime time : *order) {
                const SystemTime start = kept.startOfDay(time);
                EXPECT_EQ(start, Calendar(c.zone, 1).startOfDay(time)) << c.zone << " at " << Iso8601::format(time);
                EXPECT_LE(start, time) << c.zone;
                // The next day's first instant: a midnight after `time`, with nothing of another
                // day between.
                const SystemTime next = kept.startOfNextDay(time);
                const Calendar fresh(c.zone, 1);
                EXPECT_GT(next, time) << c.zone << " at " << Iso8601::format(time);
                EXPECT_EQ(fresh.startOfDay(next), next) << c.zone << " at " << Iso8601::format(time);
                EXPECT_EQ(fresh.startOfDay(next - 1s), start) << c.zone << " at " << Iso8601::format(time);
            }
    }
}

} // namespace
