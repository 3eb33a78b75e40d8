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

} // namespace
