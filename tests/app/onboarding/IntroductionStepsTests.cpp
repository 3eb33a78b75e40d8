/*
 * Checks the rules behind the introduction without a model, a store or a clock: the order of the
 * screens, the conversion from stored numbers, the texts, and the choice of an AI tool.
 * OnboardingDecision works from its arguments alone, so each test passes values in and compares
 * what comes back. The tool choice builds on which tools count as ready, and the last test covers
 * both.
 */
#include "onboarding/IntroductionSteps.h"

#include <gtest/gtest.h>

#include <set>

namespace vellumo {
namespace introduction_tests {

using Provider = HelperStatusReport::Provider;
using State = Provider::State;

// The state has no default here, so each case has to say whether its tool is ready.
Provider provider(std::string id, State state)
{
    Provider p;
    p.id = std::move(id);
    p.state = state;
    return p;
}

TEST(IntroductionSteps, WalksForwardAndBackThroughTheSixScreens)
{
    std::vector<OnboardingStep> forward{OnboardingStep::pitch};
    // The walk ends when there is no next step, so this loop also relies on the order not running
    // in a circle.
    while (auto next = OnboardingDecision::next(forward.back()))
        forward.push_back(*next);
    EXPECT_EQ(forward, std::vector<OnboardingStep>(allOnboardingSteps.begin(), allOnboardingSteps.end()));
    std::vector<OnboardingStep> back{OnboardingStep::models};
    while (auto previous = OnboardingDecision::previous(back.back()))
        back.push_back(*previous);
    EXPECT_EQ(back, std::vector<OnboardingStep>(allOnboardingSteps.rbegin(), allOnboardingSteps.rend()));
    EXPECT_EQ(OnboardingDecision::next(OnboardingStep::ready), OnboardingStep::aiModel);
    EXPECT_EQ(OnboardingDecision::previous(OnboardingStep::permissions), OnboardingStep::aiModel);

    // 6 is the first number past the last screen and -1 the last one below the first, so both
    // edges of the range are covered.
    for (int raw : {9, -1, 6})
        EXPECT_EQ(onboardingStepFromRaw(raw), std::nullopt) << raw;
    EXPECT_EQ(onboardingStepFromRaw(3), OnboardingStep::aiModel);
    EXPECT_EQ(onboardingFeatureFromRaw(3), OnboardingFeature::ask);
    EXPECT_EQ(onboardingFeatureFromRaw(4), std::nullopt);

    // Every screen and feature has its own texts.
    std::set<std::string> texts;
    // The texts are gathered in a set, which drops duplicates; a text used twice shows up below as
    // a count that is too small.
    for (auto step : allOnboardingSteps) {
        const auto copy = onboardingCopy(step);
        for (const auto& text : {copy.eyebrow, copy.title, copy.message}) {
            EXPECT_FALSE(text.empty());
            texts.insert(text);
        }
    }
    for (auto feature : allOnboardingFeatures) {
        texts.insert(onboardingFeatureName(feature));
        texts.insert(onboardingFeatureDetail(feature));
    }
    // Six screens with three texts and four features with two make 18 + 8 = 26 different texts.
    EXPECT_EQ(texts.size(), 6u * 3 + 4 * 2);
}

// A pick counts only while that tool is ready; otherwise the first ready one in the application's
// own order is taken. With the flag off, no connection or no known ready tool, nothing is
// preselected.
TEST(IntroductionSteps, PreselectsThePickedReadyToolElseTheFirstReadyOne)
{
    // Codex is listed first on purpose: with nothing picked claude is still expected, so the order
    // of the report does not matter.
    const std::vector<Provider> claudeAndCodex{provider("codex", State::ready), provider("claude", State::ready)};
    struct Case {
        const char* name;
        bool usesTool;
        std::optional<std::string> picked;
        std::optional<std::vector<Provider>> providers;
        std::optional<HelperModel> expected;
    };
    // Being ready is not enough: "gemini" is not a tool the introduction knows, and "Claude" does
    // not match because names are compared letter by letter.
    const std::vector<Case> cases{
        {"flag off", false, "codex", claudeAndCodex, std::nullopt},
        {"picked and ready", true, "codex", claudeAndCodex, HelperModel{"codex", "default"}},
        {"picked not ready", true, "codex", std::vector<Provider>{provider("claude", State::ready)}, HelperModel{"claude", "default"}},
        {"picked present but logged out", true, "codex", std::vector<Provider>{provider("codex", State::notLoggedIn)}, std::nullopt},
        {"nothing picked", true, std::nullopt, claudeAndCodex, HelperModel{"claude", "default"}},
        {"unknown tools only", true, "gemini", std::vector<Provider>{provider("gemini", State::ready)}, std::nullopt},
        {"not connected", true, "claude", std::nullopt, std::nullopt},
        {"letter case counts", true, std::nullopt, std::vector<Provider>{provider("Claude", State::ready)}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingDecision::preselectedTool(c.usesTool, c.picked, c.providers), c.expected) << c.name;

    // Copilot is reported before claude but comes out after it, and codex is left out because of
    // its error.
    EXPECT_EQ(OnboardingDecision::readyTools(std::vector<Provider>{provider("copilot", State::ready), provider("claude", State::ready),
                                                                   provider("codex", State::error)}),
              (std::vector<std::string>{"claude", "copilot"}));
    // A Helper that is not connected gives an empty list, the same as one without ready tools.
    EXPECT_TRUE(OnboardingDecision::readyTools(std::nullopt).empty());
    // A later duplicate that is ready still makes the tool ready.
    EXPECT_EQ(OnboardingDecision::readyTools(std::vector<Provider>{provider("codex", State::error), provider("codex", State::ready)}),
              (std::vector<std::string>{"codex"}));
}

} // namespace tests
} // namespace vellumo
