#pragma once

namespace vellumo {

class SettingsStore;

// Whether the introduction still has to be shown: until "onboarding.seen" is true.
class FirstRunState {
public:
    static constexpr const char* seenKey = "onboarding.seen";

    explicit FirstRunState(SettingsStore& defaults);

    bool needsOnboarding() const { return needsOnboarding_; }
    // The introduction was completed: remembered for later launches.
    void markSeen();

private:
    SettingsStore& defaults_;
    bool needsOnboarding_;
};

} // namespace vellumo
