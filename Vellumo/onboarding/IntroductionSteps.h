#pragma once

#include "language/HelperClient.h"
#include "models/HelperModel.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The screens of the first-run introduction, in their order.
enum class OnboardingStep { pitch = 0, features = 1, ready = 2, aiModel = 3, permissions = 4, models = 5 };
inline constexpr std::array<OnboardingStep, 6> allOnboardingSteps{OnboardingStep::pitch,   OnboardingStep::features,
                                                                  OnboardingStep::ready,   OnboardingStep::aiModel,
                                                                  OnboardingStep::permissions, OnboardingStep::models};
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);

struct OnboardingCopy {
    std::string eyebrow;
    std::string title;
    std::string message;
    bool operator==(const OnboardingCopy&) const = default;
};
OnboardingCopy onboardingCopy(OnboardingStep step);

// The features the second screen lists and the third lets the user switch.
enum class OnboardingFeature { automatic = 0, speakers = 1, summary = 2, ask = 3 };
inline constexpr std::array<OnboardingFeature, 4> allOnboardingFeatures{OnboardingFeature::automatic, OnboardingFeature::speakers,
                                                                        OnboardingFeature::summary, OnboardingFeature::ask};
std::optional<OnboardingFeature> onboardingFeatureFromRaw(int raw);
std::string onboardingFeatureName(OnboardingFeature feature);
std::string onboardingFeatureDetail(OnboardingFeature feature);

namespace OnboardingDecision {
std::optional<OnboardingStep> next(OnboardingStep step);
std::optional<OnboardingStep> previous(OnboardingStep step);
// The AI tools the Helper reports ready, in the app's order of tools.
std::vector<std::string> readyTools(const std::optional<std::vector<HelperStatusReport::Provider>>& providers);
// The tool the AI-model screen starts on: the picked one while it is ready, else the first
// ready tool, with the tool's own choice of model; none unless summaries use an AI tool.
std::optional<HelperModel> preselectedTool(bool summariesUseTool, const std::optional<std::string>& picked,
                                           const std::optional<std::vector<HelperStatusReport::Provider>>& providers);
} // namespace OnboardingDecision

} // namespace vellumo
