#pragma once

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/Observed.h"
#include "language/HelperClient.h"
#include "models/HelperModel.h"
#include "onboarding/IntroductionSteps.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;

// The first-run introduction's own state: the step shown, the four opt-ins, the AI-tool
// choice and when it began. Nothing of it is stored: a quit half-way starts the next
// launch at the first step with the initial values. The choices reach the settings only
// when the last step's button finishes it. Main thread only.
class IntroductionModel {
public:
    enum class LoginItemState { notRegistered, pendingApproval, enabled };

    struct Services {
        SettingsStore* defaults = nullptr;
        const Clock* clock = nullptr;
        // The downloads of the last step: asked for each time the step is entered.
        std::function<void(bool speakers, bool summaries)> startDownloads;
        // The tools the Helper reports while it is connected; none while it is not.
        std::function<std::optional<std::vector<HelperStatusReport::Provider>>()> connectedProviders;
        std::function<LoginItemState()> loginItemState;
        // Registers or removes the login item; may throw, which is dropped.
        std::function<void(bool)> setLoginItem;
        // Sends what was buffered since launch (consent on) or drops it (consent off).
        std::function<void(bool consent)> applyAnalyticsConsent;
        // Called once, last, when the introduction is finished.
        std::function<void()> onFinish;
    };

    explicit IntroductionModel(Services services);

    Observed<OnboardingStep> step{OnboardingStep::pitch};
    Observed<bool> recordAutomatically{true};
    Observed<bool> identifySpeakers{true};
    Observed<bool> writeSummaries{true};
    Observed<bool> launchAtLogin{false};
    Observed<bool> usesAITool{false};
    // The tool the user picked on the model-choice screen; empty until a pick.
    Observed<std::string> pickedAITool;
    Observed<bool> isFinished{false};

    // The introduction is shown (again): the initial values and the start time are taken afresh.
    void begin();
    void goToStep(OnboardingStep target);
    void goForward();
    void goBack();
    // The Helper model summaries and Ask will use, or none.
    std::optional<HelperModel> pickedTool() const;
    void setLaunchAtLogin(bool enabled);
    bool loginItemAwaitsApproval() const;
    void applyChoices();
    void finish();

    // The usage-analytics consent as the last step's switch shows and writes it.
    bool analyticsEnabled() const;
    void setAnalyticsEnabled(bool enabled);

    SystemTime startedAt() const { return startedAt_; }

private:
    Services services_;
    SystemTime startedAt_{};
};

} // namespace vellumo
