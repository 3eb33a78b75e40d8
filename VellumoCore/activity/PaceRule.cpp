#include "activity/PaceRule.h"

#include <algorithm>

namespace vellumo {

double PaceRule::progress(const SessionActivity::Stage& stage, std::optional<double> fraction)
{
    using Stage = SessionActivity::Stage;
    if (auto* r = stage.as<Stage::Reviewing>(); r && r->of > 0) {
        return static_cast<double>(r->window) / static_cast<double>(r->of);
    }
    if (auto* s = stage.as<Stage::SummarizingChunk>(); s && s->of > 0) {
        return static_cast<double>(s->part) / static_cast<double>(s->of);
    }
    if (stage.is<Stage::Reducing>()) return 1;
    return fraction.value_or(1);
}

std::optional<double> PaceRule::ratio(double elapsed, double progress, double baseline)
{
    if (!(baseline > 0)) return std::nullopt;
    // A job that has done a tenth or less is compared with a tenth of its baseline.
    double clamped = progress > 1 ? 1 : (progress <= 0.1 ? 0.1 : progress);
    return elapsed / (baseline * clamped);
}

JobPace PaceRule::nextPace(JobPace current, std::optional<double> ratio, double elapsed, double slowFor)
{
    if (!ratio || elapsed < minimumElapsed) return JobPace::onPace;
    switch (current) {
    case JobPace::onPace: return *ratio >= slowRatio ? JobPace::slow : JobPace::onPace;
    case JobPace::slow:
        if (*ratio < recoveryRatio) return JobPace::onPace;
        if (slowFor >= verySlowAfter && *ratio >= verySlowRatio) return JobPace::verySlow;
        return JobPace::slow;
    case JobPace::verySlow: return *ratio < recoveryRatio ? JobPace::onPace : JobPace::verySlow;
    }
    return JobPace::onPace;
}

bool PaceRule::isOverdue(std::int64_t elapsedWholeSeconds, std::optional<double> baseline)
{
    if (!baseline) return false;
    return std::max(*baseline * overdueFactor, overdueFloor) <= static_cast<double>(elapsedWholeSeconds);
}

} // namespace vellumo
