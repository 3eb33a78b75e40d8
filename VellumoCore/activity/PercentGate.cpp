#include "activity/PercentGate.h"

#include <cmath>
#include <limits>

namespace vellumo {

bool PercentGate::shouldReport(double fraction)
{
    double scaled = std::floor(fraction * 100);
    if (!std::isfinite(scaled) || scaled < std::numeric_limits<int>::min() || scaled > std::numeric_limits<int>::max()) {
        return false;
    }
    int value = static_cast<int>(scaled);
    std::lock_guard guard(lock_);
    if (value == percent_) return false;
    percent_ = value;
    return true;
}

int PercentGate::percent() const
{
    std::lock_guard guard(lock_);
    return percent_;
}

} // namespace vellumo
