#pragma once

#include "foundation/Observed.h"

namespace vellumo {

class SettingsStore;

// Whether the introduction still has to be shown: until "onboarding.seen" is true.
// Main thread only; once false it stays false for the run.
class FirstRunState {
public:
    static constexpr const char* seenKey = "onboarding.seen";

    explicit FirstRunState(SettingsStore& defaults);

    Observed<bool> needsOnboarding;

    void setNeedsOnboarding(bool value) { needsOnboarding.set(value); }
    // The introduction was completed: remembered for later launches, then observers hear of it.
    void markSeen();

private:
    SettingsStore& defaults_;
};

} // namespace vellumo
