/*
 * Holds the texts of the introduction and the small decisions taken on its order. Steps and
 * features are enums whose raw values double as positions in their arrays, so moving forward or
 * back is arithmetic on the raw value followed by a range check that yields nothing past either
 * end. The tool choice runs in two stages: readyTools narrows the Helper's report to known tools
 * that are ready, and preselectedTool picks from that list. These are free functions without
 * shared state, and texts are looked up anew on each call.
 */
#include "onboarding/IntroductionSteps.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo {

namespace {

// The AI tools the app knows, in the order every tool list follows.
constexpr std::array<const char*, 3> knownTools{"claude", "codex", "copilot"};

} // namespace

// The array must list the steps in the order of their raw values, from 0 without gaps, or a raw
// value would give another step: 3 picks the fourth entry, aiModel.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw)
{
    // The check comes before the cast, as -1 turned into std::size_t would become a huge index.
    // With six steps, 0 to 5 pass.
    if (raw < 0 || raw >= static_cast<int>(allOnboardingSteps.size())) return std::nullopt;
    return allOnboardingSteps[static_cast<std::size_t>(raw)];
}

OnboardingCopy onboardingCopy(OnboardingStep step)
{
    using S = Strings;
    switch (step) {
    case OnboardingStep::pitch:
        return {S::localized("onboarding.pitch.eyebrow", "Eyebrow above the first introduction screen. The product name."),
                S::localized("onboarding.pitch.title", "Headline of the first introduction screen."),
                S::localized("onboarding.pitch.message", "Body of the first introduction screen, ending on the privacy claim.")};
    case OnboardingStep::features:
        return {S::localized("onboarding.features.eyebrow", "Eyebrow above the second introduction screen."),
                S::localized("onboarding.features.title", "Headline of the second introduction screen."),
                S::localized("onboarding.features.message",
                             "Body of the second introduction screen: where to find the app when no window is open.")};
    case OnboardingStep::ready:
        return {S::localized("onboarding.ready.eyebrow", "Eyebrow above the third introduction screen."),
                S::localized("onboarding.ready.title", "Headline of the third introduction screen, above the feature switches."),
                S::localized("onboarding.ready.message",
                             "Body of the third introduction screen: the switches are not a one-time choice.")};
    case OnboardingStep::aiModel:
        return {S::localized("onboarding.aiModel.eyebrow", "Eyebrow above the introduction screen that chooses what writes summaries."),
                S::localized("onboarding.aiModel.title",
                             "Headline of the introduction screen that chooses between the model on this Mac and the user's AI tool."),
                S::localized("onboarding.aiModel.message",
                             "Body of the AI model introduction screen: the choice also covers Ask, and is not a one-time choice.")};
    case OnboardingStep::permissions:
        return {S::localized("onboarding.permissions.eyebrow", "Eyebrow above the fourth introduction screen."),
                S::localized("onboarding.permissions.title",
                             "Headline of the fourth introduction screen, about microphone and system audio."),
                S::localized("onboarding.permissions.message",
                             "Body of the fourth introduction screen: the prompts are one-off and neither blocks continuing.")};
    case OnboardingStep::models:
        return {S::localized("onboarding.models.eyebrow", "Eyebrow above the fifth introduction screen."),
                S::localized("onboarding.models.title", "Headline of the fifth introduction screen, shown while models download."),
                S::localized("onboarding.models.message", "Body of the fifth introduction screen: setup is not blocking.")};
    }
    // Reached only by a value outside the enum; all six steps return above.
    return {};
}

std::optional<OnboardingFeature> onboardingFeatureFromRaw(int raw)
{
    // With four features 0 to 3 pass; -1 and 4 give nothing, so a caller can hand over an
    // unchecked number.
    if (raw < 0 || raw >= static_cast<int>(allOnboardingFeatures.size())) return std::nullopt;
    return allOnboardingFeatures[static_cast<std::size_t>(raw)];
}

std::string onboardingFeatureName(OnboardingFeature feature)
{
    switch (feature) {
    case OnboardingFeature::automatic:
        return Strings::localized("onboarding.feature.automatic.name", "Name of the first feature listed on the second introduction screen.");
    case OnboardingFeature::speakers:
        return Strings::localized("onboarding.feature.speakers.name", "Name of the second feature listed on the second introduction screen.");
    case OnboardingFeature::summary:
        return Strings::localized("onboarding.feature.summary.name", "Name of the third feature listed on the second introduction screen.");
    case OnboardingFeature::ask:
        return Strings::localized("onboarding.feature.ask.name", "Name of the fourth feature listed on the second introduction screen.");
    }
    return {};
}

std::string onboardingFeatureDetail(OnboardingFeature feature)
{
    switch (feature) {
    case OnboardingFeature::automatic:
        return Strings::localized("onboarding.feature.automatic.detail", "What the Automatic feature does, on the second introduction screen.");
    case OnboardingFeature::speakers:
        return Strings::localized("onboarding.feature.speakers.detail", "What the Speakers feature does: naming a voice is a one-time act.");
    case OnboardingFeature::summary:
        return Strings::localized("onboarding.feature.summary.detail", "What the Summary feature produces, on the second introduction screen.");
    case OnboardingFeature::ask:
        return Strings::localized("onboarding.feature.ask.detail", "What the Ask feature does: answers cite the exact lines they came from.");
    }
    return {};
}

namespace OnboardingDecision {

// From permissions, 4 + 1 gives models; from models, 6 is out of range and gives nothing, which
// introductionChrome takes as the sign of the last step.
std::optional<OnboardingStep> next(OnboardingStep step) { return onboardingStepFromRaw(static_cast<int>(step) + 1); }

std::optional<OnboardingStep> previous(OnboardingStep step) { return onboardingStepFromRaw(static_cast<int>(step) - 1); }

// Walks the known tools and not the report, so the Helper's own order does not matter, an unknown
// tool is left out, and a tool reported twice appears once. If copilot and claude are reported
// ready, in that order, the result is claude, copilot.
std::vector<std::string> readyTools(const std::optional<std::vector<HelperStatusReport::Provider>>& providers)
{
    std::vector<std::string> ready;
    // No report, as when the Helper is not connected, counts the same as a report without ready
    // tools.
    if (!providers) return ready;
    for (const char* tool : knownTools) {
        const bool isReady = std::any_of(providers->begin(), providers->end(), [&](const HelperStatusReport::Provider& provider) {
            return provider.id == tool && provider.state == HelperStatusReport::Provider::State::ready;
        });
        if (isReady) ready.emplace_back(tool);
    }
    return ready;
}

std::optional<HelperModel> preselectedTool(bool summariesUseTool, const std::optional<std::string>& picked,
                                           const std::optional<std::vector<HelperStatusReport::Provider>>& providers)
{
    // The switch outranks the pick, so a tool chosen earlier has no effect while summaries don't
    // use one.
    if (!summariesUseTool) return std::nullopt;
    const auto ready = readyTools(providers);
    // A pick that is no longer ready is passed over, not kept: with codex picked and just claude
    // and copilot ready, the result is claude.
    if (picked && std::find(ready.begin(), ready.end(), *picked) != ready.end()) return HelperModel{*picked, "default"};
    if (!ready.empty()) return HelperModel{ready.front(), "default"};
    return std::nullopt;
}

} // namespace OnboardingDecision

} // namespace vellumo
