#pragma once

#include "shell/FeatureContext.h"
#include "shell/ReviewPromptPolicy.h"
#include "shell/Updates.h"

#include "navigation/NavigationModel.h"

#include <memory>

namespace vellumo {

class CaptureFeature;

// What the main window shares across its screens: where it is (navigation), when it asks for
// a review, and the program's updates, which wait while a recording runs.
class WindowFeature {
public:
    struct Needs {
        CaptureFeature& capture;
    };
    WindowFeature(const FeatureContext& context, Needs needs);
    ~WindowFeature();

    NavigationModel& navigation() { return *navigation_; }
    ReviewPromptPolicy& reviewPrompt() { return *reviewPrompt_; }
    // Made at start-up.
    Updates& updates() { return *updates_; }

    // Main thread.
    void showWindow();
    void openSettings();

    bool startUpdater();

private:
    FeatureContext context_;
    Needs needs_;
    std::unique_ptr<NavigationModel> navigation_;
    std::unique_ptr<ReviewPromptPolicy> reviewPrompt_;
    std::unique_ptr<Updates> updates_;
    int recordingObserver_ = 0;
};

} // namespace vellumo
