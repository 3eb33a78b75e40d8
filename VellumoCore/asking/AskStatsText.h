#pragma once

#include "ask/AskContext.h"
#include "ask/AskPlan.h"
#include "ask/AskResult.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// The fixed answer to a statistics question, written without the model.
struct AskStatsText {
    // The plan may be answered from the fixed text: no text, meeting or series, and
    // at most one person besides the user.
    static bool isPeriodOnly(const AskPlan& plan, const std::optional<AskContext::Speaker>& selfSpeaker);
    static std::string answerText(const AskStats& stats, const AskPlan& plan,
                                  const std::optional<AskContext::Speaker>& selfSpeaker, const AskCalendar& calendar);
    // The range's days ("dMMM" in the user's locale and the calendar's zone) as one
    // localised period phrase.
    static std::string periodText(const DateRange& range, const AskCalendar& calendar);
    // Hours and minutes, abbreviated, zero units dropped; the zero-minutes text when nothing is left.
    static std::string durationText(std::int64_t seconds);
};

} // namespace vellumo
