#include "onboarding/IntroductionModel.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vellumo {

namespace {
// The record that the user agreed to send transcripts to that tool, per tool.
constexpr const char* privacyConfirmedPrefix = "helperPrivacyConfirmed.";
} // namespace

IntroductionModel::IntroductionModel(Services services) : services_(std::move(services))
{
    if (!services_.clock) services_.clock = &Clock::system();
    if (!services_.defaults) services_.defaults = &Settings::defaults();
    begin();
}

void IntroductionModel::begin()
{
    step.set(OnboardingStep::pitch);
    recordAutomatically.set(true);
    identifySpeakers.set(true);
    writeSummaries.set(true);
    launchAtLogin.set(services_.loginItemState && services_.loginItemState() != LoginItemState::notRegistered);
    usesAITool.set(false);
    pickedAITool.set(std::string());
    isFinished.set(false);
    startedAt_ = services_.clock->now();
}

void IntroductionModel::goToStep(OnboardingStep target)
{
    if (isFinished()) return;
    if (target == OnboardingStep::models && services_.startDownloads) {
        // Summaries come from the model on this computer only when no Helper tool will write them.
        services_.startDownloads(identifySpeakers(), writeSummaries() && !pickedTool());
    }
    step.set(target);
}

void IntroductionModel::goForward()
{
    if (auto next = OnboardingDecision::next(step())) {
        goToStep(*next);
    } else {
        finish();
    }
}

void IntroductionModel::goBack()
{
    if (auto previous = OnboardingDecision::previous(step())) goToStep(*previous);
}

std::optional<HelperModel> IntroductionModel::pickedTool() const
{
    if (!services_.connectedProviders) return std::nullopt;
    const auto providers = services_.connectedProviders();
    if (!providers) return std::nullopt;
    const auto& picked = pickedAITool();
    return OnboardingDecision::preselectedTool(usesAITool(), picked.empty() ? std::nullopt : std::optional<std::string>(picked),
                                               providers);
}

void IntroductionModel::setLaunchAtLogin(bool enabled)
{
    if (services_.setLoginItem) {
        try {
            services_.setLoginItem(enabled);
        } catch (...) {
            // The switch shows what the system then reports: a failed registration leaves it off.
        }
    }
    launchAtLogin.set(services_.loginItemState && services_.loginItemState() != LoginItemState::notRegistered);
}

bool IntroductionModel::loginItemAwaitsApproval() const
{
    return services_.loginItemState && services_.loginItemState() == LoginItemState::pendingApproval;
}

void IntroductionModel::applyChoices()
{
    auto& store = *services_.defaults;
    Settings::setAutomaticMeetingDetection(recordAutomatically(), store);
    Settings::setDiarizeSpeakers(identifySpeakers(), store);
    Settings::setAutomaticSummary(writeSummaries(), store);
    const auto tool = pickedTool();
    Settings::setSummaryHelperModel(tool, store);
    Settings::setAskHelperModel(tool, store);
    if (tool) store.set(std::string(privacyConfirmedPrefix) + tool->provider, true);
}

void IntroductionModel::finish()
{
    if (isFinished()) return;
    applyChoices();
    const bool consent = AnalyticsConsent::isEnabled(*services_.defaults);
    if (services_.applyAnalyticsConsent) services_.applyAnalyticsConsent(consent);
    const auto now = services_.clock->now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - startedAt_).count();
    Analytics::capture(now, [seconds] { return AnalyticsEvent::OnboardingCompleted{seconds, false}; });
    isFinished.set(true);
    if (services_.onFinish) services_.onFinish();
}

bool IntroductionModel::analyticsEnabled() const { return AnalyticsConsent::isEnabled(*services_.defaults); }

void IntroductionModel::setAnalyticsEnabled(bool enabled) { AnalyticsConsent::setEnabled(enabled, *services_.defaults); }

} // namespace vellumo
