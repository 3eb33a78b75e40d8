/*
 * Checks the functions that turn a state into what the introduction shows: the frame around each
 * screen, a permission's row, and the picture of the link to the Helper. Each test walks a table
 * of states with the expected look beside them. Expected texts are given as string keys and
 * resolved through Strings, so a reworded text does not break the tests, while a swapped key does
 * as long as the two texts differ.
 */
#include "onboarding/IntroductionPresentation.h"
#include "onboarding/IntroductionSources.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

TEST(IntroductionChrome, EachScreenHasItsHeaderAndForwardButton)
{
    // The three flags say whether the screen shows its message, a back button and the waveform.
    // The last three fields are the forward button's string key, its identifier and the footer's
    // identifier.
    struct Case {
        OnboardingStep step;
        bool description, back, waveform;
        const char* forwardKey;
        const char* forwardId;
        const char* footer;
    };
    // Only the first screen lacks a way back and shows the waveform, and only the last one
    // finishes. The second and the last screen have a message in their copy, but the frame leaves
    // it out.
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
        // A screen without a description must give an empty text, not the message it leaves out.
        // The step's number is printed to tell which row of the table failed.
        EXPECT_EQ(chrome.description, c.description ? copy.message : "") << static_cast<int>(c.step);
        EXPECT_EQ(chrome.hasBack, c.back) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.showsWaveform, c.waveform) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.forwardLabel, Strings::localized(c.forwardKey, "")) << static_cast<int>(c.step);
        EXPECT_EQ(chrome.forwardIdentifier, c.forwardId);
        EXPECT_EQ(chrome.forwardFinishes, c.step == OnboardingStep::models);
        EXPECT_EQ(chrome.footerIdentifier, c.footer);
        // The seed uses the step's enum number, so it differs from screen to screen and stays the
        // same for one screen.
        EXPECT_EQ(chrome.waveformSeed, "onboarding-" + std::to_string(static_cast<int>(c.step)));
    }
}

// A row offers at most one action: asking while the user has not been asked, the system settings
// after a refusal, and nothing once access is granted or while an answer is awaited.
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
    // A refusal also swaps the description for the denied text, where the other states listed keep
    // the ordinary one. Waiting has a value text but no status mark, since nothing has been
    // decided yet.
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
        // An empty key stands for no text at all and must not go through the lookup.
        const auto text = [](const char* key) { return *key ? Strings::localized(key, "") : std::string(); };
        // Kind and grant as numbers, such as "0/1", because a case here has no name to print.
        const auto label = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(static_cast<int>(c.grant));
        EXPECT_EQ(look.description, text(c.descriptionKey)) << label;
        EXPECT_EQ(look.status, c.status) << label;
        EXPECT_EQ(look.valueText, text(c.valueKey)) << label;
        EXPECT_EQ(look.showsWaiting, c.waiting) << label;
        EXPECT_EQ(look.action, c.action) << label;
        EXPECT_EQ(look.actionText, text(c.actionKey)) << label;
    }
    // The identifier comes from the kind of permission, so the two rows can be told apart.
    EXPECT_EQ(permissionRowLook(PermissionKind::systemAudio, PermissionGrant::granted).identifier, "onboarding.permission.systemAudio");
    EXPECT_EQ(permissionRowLook(PermissionKind::microphone, PermissionGrant::granted).identifier, "onboarding.permission.microphone");
}

// The picture speaks its own words while the Helper is missing or not connected yet, and the
// settings' alert while it is there but not running or too old; every step is one action.
TEST(HelperOnTheIntroduction, ThePictureOffersTheOneStepThatMovesTheLinkOn)
{
    using K = HelperConnection::Kind;
    using A = HelperAction::Kind;
    // While the link is being checked or already stands there is no step to offer, so there is no
    // look either.
    EXPECT_EQ(helperBridgeLook({K::checking, false, {}}), std::nullopt);
    EXPECT_EQ(helperBridgeLook({K::connected, false, {}}), std::nullopt);
    struct Case {
        HelperConnection connection;
        const char* titleKey;
        const char* textKey;
        const char* buttonKey;
        A action;
    };
    // The kind alone does not decide. With the flag false, notRunning is treated like notInstalled
    // and offers the download; with the flag true, the same kind offers to open the Helper.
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
        // Ends the test if there is no look, because the checks below dereference it.
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->title, Strings::localized(c.titleKey, ""));
        EXPECT_EQ(look->text, Strings::localized(c.textKey, ""));
        EXPECT_EQ(look->actionLabel, Strings::localized(c.buttonKey, ""));
        // The whole action is compared, so its second part has to be empty as well.
        EXPECT_EQ(look->action, (HelperAction{c.action, {}}));
    }
}

} // namespace
} // namespace vellumo
