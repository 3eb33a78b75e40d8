#pragma once

#include "activity/JobPace.h"
#include "activity/SessionActivity.h"

#include <cstdint>
#include <optional>

namespace vellumo {

// The constants and arithmetic of the pace verdict (durations in seconds).
struct PaceRule {
    static constexpr double minimumElapsed = 60;
    static constexpr double slowRatio = 2;
    static constexpr double recoveryRatio = 1.6;
    static constexpr double verySlowRatio = 3;
    static constexpr double verySlowAfter = 120;
    static constexpr double overdueFactor = 2.5;
    static constexpr double overdueFloor = 30;

    // How far a job has come, for pacing (not clamped).
    static double progress(const SessionActivity::Stage& stage, std::optional<double> fraction);
    // Time spent over time expected; nothing without a positive baseline.
    static std::optional<double> ratio(double elapsed, double progress, double baseline);
    // `slowFor`: seconds the job has been slow (0 when it is not).
    static JobPace nextPace(JobPace current, std::optional<double> ratio, double elapsed, double slowFor);
    static bool isOverdue(std::int64_t elapsedWholeSeconds, std::optional<double> baseline);
};

} // namespace vellumo
