#pragma once

#include "shell/FeatureContext.h"
#include "onboarding/FirstRunState.h"
#include "onboarding/OnboardingDownloadsModel.h"
#include "onboarding/OnboardingPermissionsModel.h"

#include <memory>

namespace vellumo {

class CaptureFeature;
class RoadFeature;
class WindowFeature;

// The introduction: whether it is still to be done, its permission rows over the recorders and
// its download rows over the model downloads; it opens the window at launch while it is due.
class FirstRunFeature {
public:
    struct Needs {
        CaptureFeature& capture;
        WindowFeature& window;
        RoadFeature& road;
    };
    FirstRunFeature(const FeatureContext& context, Needs needs);
    ~FirstRunFeature();

    FirstRunState& firstRun() { return *firstRun_; }
    OnboardingPermissionsModel& permissions() { return *permissions_; }
    OnboardingDownloadsModel& downloads() { return *downloads_; }

    bool startShowWindow();

private:
    Needs needs_;
    std::unique_ptr<FirstRunState> firstRun_;
    std::unique_ptr<OnboardingPermissionsModel> permissions_;
    // After the downloads it watches, so it goes first.
    std::unique_ptr<OnboardingDownloadsModel> downloads_;
};

} // namespace vellumo
