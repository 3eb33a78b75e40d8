#pragma once

#include <mutex>

namespace vellumo {

// Lets a progress report through only when its whole percentage changes, so a
// job publishes at most one update per percent step. Safe from any thread.
class PercentGate {
public:
    // Whether this report is to be published. A falling percentage passes too.
    // A fraction without a whole percentage (not finite, too large) never passes.
    bool shouldReport(double fraction);

    // The last percentage let through; -1 before the first.
    int percent() const;

private:
    mutable std::mutex lock_;
    int percent_ = -1;
};

} // namespace vellumo
