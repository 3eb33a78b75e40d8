#include "onboarding/IntroductionPresentation.h"
#include "onboarding/IntroductionSources.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

TEST(IntroductionChrome, EachScreenHasItsHeaderAndForwardButton)
{
    struct Case {
        OnboardingStep step;
        bool description, back, waveform;
        const char* forwardKey;
        const char* forwardId;
        const char* footer;
    };
    const std::vector<Case> cases{
        {OnboardingStep::pitch, true, false, true, "onboarding.nav.next", "onboarding.next", "onboarding.step.1"},
        {OnboardingStep::features, false, true, false, "onboarding.nav.next", "onboarding.next", "onboarding.step.2"},
        {OnboardingStep::ready, true, true, false, "onboarding.nav.next", "onboarding.next", "onboarding.step.3"},
        {OnboardingStep::aiModel, true, true, false, "onboarding.nav.next", "onboarding.next", "onboarding.step.4"},
        {OnboardingStep::permissions, true, true, false, "onboarding.nav.continue", "onboarding.next", "onboarding.step.5"},
        {OnboardingStep::models, false, true, false, "onboarding.nav.done", "onboarding.finish", "onboarding.step.6"},
    };
    for (const auto& c : cases) {
        const auto chrome = introductionChrome(c.step);
        const auto copy = onboardingCopy(c.step);
        EXPECT_EQ(chrome.title, copy.title);
        EXPECT_EQ(chrome.description, c.description ? copy.message : "") << static_cast<int>(c.step);
        EXPECT_EQ(chrome.hasBack, c.back) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.showsWaveform, c.waveform) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.forwardLabel, Strings::localized(c.forwardKey, "")) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.forwardIdentifier, c.forwardId);
        EXPECT_EQ(chrome.forwardFinishes, c.step == OnboardingStep::models);
        EXPECT_EQ(chrome.footerIdentifier, c.footer);
        EXPECT_EQ(chrome.waveformSeed, "onboarding-" + std::to_string(static_cast<int>(c.step)));
    }
}

TEST(PermissionRows, EachGrantShowsItsStateAndTheOneActionThatMovesIt)
{
    using Look = PermissionRowLook;
    struct Case {
        PermissionKind kind;
        PermissionGrant grant;
        const char* descriptionKey;
        Look::Status status;
        const char* valueKey; // "" for none
        bool waiting;
        Look::Action action;
        const char* actionKey; // "" for none
    };
    const std::vector<Case> cases{
        {PermissionKind::microphone, PermissionGrant::notAsked, "permission.microphone.description", Look::Status::none, "", false,
         Look::Action::requestAccess, "permission.action.requestAccess"},
        {PermissionKind::microphone, PermissionGrant::granted, "permission.microphone.description", Look::Status::done,
         "permission.state.allowed", false, Look::Action::none, ""},
        {PermissionKind::microphone, PermissionGrant::denied, "permission.microphone.denied", Look::Status::failed,
         "permission.state.notAllowed", false, Look::Action::openSystemSettings, "permission.action.openSystemSettings"},
        {PermissionKind::systemAudio, PermissionGrant::waiting, "permission.systemAudio.description", Look::Status::none,
         "permission.state.waiting", true, Look::Action::none, ""},
        {PermissionKind::systemAudio, PermissionGrant::denied, "permission.systemAudio.denied", Look::Status::failed,
         "permission.state.notAllowed", false, Look::Action::openSystemSettings, "permission.action.openSystemSettings"},
    };
    for (const auto& c : cases) {
        const auto look = permissionRowLook(c.kind, c.grant);
        const auto text = [](const char* key) { return *key ? Strings::localized(key, "") : std::string(); };
        const auto label = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(static_cast<int>(c.grant));
        EXPECT_EQ(look.description, text(c.descriptionKey)) << label;
        EXPECT_EQ(look.status, c.status) << label;
        EXPECT_EQ(look.valueText, text(c.valueKey)) << label;
        EXPECT_EQ(look.showsWaiting, c.waiting) << label;
        EXPECT_EQ(look.action, c.action) << label;
        EXPECT_EQ(look.actionText, text(c.actionKey)) << label;
    }
    EXPECT_EQ(permissionRowLook(PermissionKind::systemAudio, PermissionGrant::granted).identifier, "onboarding.permission.systemAudio");
    EXPECT_EQ(permissionRowLook(PermissionKind::microphone, PermissionGrant::granted).identifier, "onboarding.permission.microphone");
}

TEST(DownloadPace, FollowsTheRateOfTheLastSecondsAndStartsOverWithTheDownload)
{
    DownloadPace pace;
    EXPECT_EQ(pace.bytesPerSecond(), std::nullopt);
    pace.add(0s, 0);
    pace.add(100ms, 1'000'000);
    EXPECT_EQ(pace.bytesPerSecond(), std::nullopt) << "too short a span to tell a rate";
    pace.add(1s, 10'000'000);
    ASSERT_TRUE(pace.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*pace.bytesPerSecond(), 10'000'000);
    EXPECT_EQ(pace.secondsLeft(100'000'000), 9);
    EXPECT_EQ(pace.secondsLeft(5'000'000), 0) << "past the estimate: nothing left, never negative";

    // The rate falls: after the window only the recent samples count.
    for (int s = 2; s <= 12; ++s) pace.add(std::chrono::seconds(s), 10'000'000 + (s - 1) * 1'000'000.0);
    EXPECT_NEAR(*pace.bytesPerSecond(), 1'000'000, 1);

    pace.add(13s, 0); // a retry that started over
    EXPECT_EQ(pace.bytesPerSecond(), std::nullopt);
    EXPECT_EQ(pace.secondsLeft(1000), std::nullopt);
}

TEST(DownloadPace, TheLineReadsSpeedAndTimeLeft)
{
    struct Case {
        double rate;
        double left;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{2'000'000, 30'000'000, "2 MB/s · 15 seconds left"},
                                           {1'000'000, 600'000'000, "1 MB/s · About 10 minutes left"},
                                           {1'000'000, 1, "1 MB/s · 1 second left"},
                                           {100'000, 720'000'000, "100 kB/s · About 2 hours left"},
                                           {400, 400, "1 kB/s · 1 second left"}}) {
        DownloadPace pace;
        pace.add(0s, 0);
        pace.add(1s, c.rate);
        EXPECT_EQ(downloadPaceText(pace, c.rate + c.left, "en-US"), c.expected);
    }
    EXPECT_EQ(downloadPaceText(DownloadPace{}, 100, "en-US"), "") << "nothing known yet";
}

// The picture speaks its own words while the Helper is missing or not connected yet, and the
// settings' alert while it is there but not running or too old; every step is one action.
TEST(HelperOnTheIntroduction, ThePictureOffersTheOneStepThatMovesTheLinkOn)
{
    using K = HelperConnection::Kind;
    using A = HelperAction::Kind;
    EXPECT_EQ(helperBridgeLook({K::checking, false, {}}), std::nullopt);
    EXPECT_EQ(helperBridgeLook({K::connected, false, {}}), std::nullopt);
    struct Case {
        HelperConnection connection;
        const char* titleKey;
        const char* textKey;
        const char* buttonKey;
        A action;
    };
    for (const auto& c : std::vector<Case>{
             {{K::notInstalled, false, {}}, "helper.bridge.missingTitle", "helper.bridge.missingText", "helper.bridge.download", A::getHelper},
             {{K::notRunning, false, {}}, "helper.bridge.missingTitle", "helper.bridge.missingText", "helper.bridge.download", A::getHelper},
             {{K::notPaired, false, {}}, "helper.bridge.installedTitle", "helper.bridge.installedText", "helper.connect", A::connect},
             {{K::notRunning, true, {}}, "helper.settings.notRunningTitle", "helper.settings.notRunningText", "helper.settings.openHelper",
              A::openHelper},
             {{K::outdated, false, {}}, "helper.settings.outdatedTitle", "helper.settings.outdatedText", "helper.settings.getUpdate",
              A::getUpdate}}) {
        SCOPED_TRACE(c.titleKey);
        const auto look = helperBridgeLook(c.connection);
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->title, Strings::localized(c.titleKey, ""));
        EXPECT_EQ(look->text, Strings::localized(c.textKey, ""));
        EXPECT_EQ(look->actionLabel, Strings::localized(c.buttonKey, ""));
        EXPECT_EQ(look->action, (HelperAction{c.action, {}}));
    }
}

} // namespace
} // namespace vellumo
