#pragma once

#include "ask/AskContext.h"
#include "queries/QueryRecords.h"

#include <array>
#include <optional>
#include <string_view>

namespace vellumo {

class Calendar;

// The fixed periods a planner may name. A plan never keeps the period, only the
// closed range it resolves to.
enum class AskPeriod { today, yesterday, thisWeek, lastWeek, thisMonth, lastMonth, last7Days, last30Days };

inline constexpr std::array<AskPeriod, 8> allAskPeriods{AskPeriod::today,     AskPeriod::yesterday, AskPeriod::thisWeek,
                                                        AskPeriod::lastWeek,  AskPeriod::thisMonth, AskPeriod::lastMonth,
                                                        AskPeriod::last7Days, AskPeriod::last30Days};

// "today", "yesterday", "this_week", ... "last_30_days".
std::string_view askPeriodText(AskPeriod period);
// Only an exact raw value matches.
std::optional<AskPeriod> askPeriodFromText(std::string_view text);

// The period around `today`, from the first instant of its first day to one second
// before the start of the day after its last, counted in the calendar.
DateRange askPeriodRange(AskPeriod period, SystemTime today, const Calendar& calendar);
DateRange askPeriodRange(AskPeriod period, SystemTime today, const AskCalendar& calendar);

// The end of the day that starts at `dayStart`: the next day's start minus one second.
SystemTime askEndOfDay(SystemTime dayStart, const Calendar& calendar);

} // namespace vellumo
