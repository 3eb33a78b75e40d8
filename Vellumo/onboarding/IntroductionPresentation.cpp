/*
 * Turns a step, or a permission with its grant, into plain values that a view can draw without
 * deciding anything itself. The chrome is built from the step's copy and from its place in the
 * order: OnboardingDecision says whether a step has a neighbour on either side, and that settles
 * the back button and whether the forward button finishes. The permission row starts from its
 * defaults and its grant fills in the rest. Neither function keeps state, so a change of step or
 * grant means asking again.
 */
#include "onboarding/IntroductionPresentation.h"

#include "Strings.h"

namespace vellumo {

IntroductionChrome introductionChrome(OnboardingStep step)
{
    const int raw = static_cast<int>(step);
    const auto copy = onboardingCopy(step);
    IntroductionChrome chrome;
    chrome.eyebrow = copy.eyebrow;
    chrome.title = copy.title;
    // The features and models screens carry their message below their content instead.
    if (step != OnboardingStep::features && step != OnboardingStep::models) chrome.description = copy.message;
    // Pitch has raw value 0, so previous asks for -1, gets nothing, and the first screen has no
    // way back.
    chrome.hasBack = OnboardingDecision::previous(step).has_value();
    chrome.showsWaveform = step == OnboardingStep::pitch;
    chrome.waveformSeed = "onboarding-" + std::to_string(raw);
    // Being last is read from the order, not from a named step: models is 5, next asks for 6 and
    // gets nothing. A step added to the end of allOnboardingSteps takes over the finishing button,
    // its label and its identifier together.
    const bool last = !OnboardingDecision::next(step).has_value();
    chrome.forwardFinishes = last;
    chrome.forwardIdentifier = last ? "onboarding.finish" : "onboarding.next";
    if (last) {
        chrome.forwardLabel = Strings::localized("onboarding.nav.done", "Button that finishes the introduction.");
    } else if (step == OnboardingStep::permissions) {
        chrome.forwardLabel = Strings::localized("onboarding.nav.continue", "Button that leaves the permissions screen of the introduction.");
    } else {
        chrome.forwardLabel = Strings::localized("onboarding.nav.next", "Button that moves to the next introduction screen.");
    }
    // Positions count from 1, while waveformSeed keeps the raw value: permissions gives
    // onboarding.step.5 and onboarding-4.
    chrome.footerIdentifier = "onboarding.step." + std::to_string(raw + 1);
    return chrome;
}

PermissionRowLook permissionRowLook(PermissionKind kind, PermissionGrant grant)
{
    PermissionRowLook look;
    const bool microphone = kind == PermissionKind::microphone;
    look.identifier = microphone ? "onboarding.permission.microphone" : "onboarding.permission.systemAudio";
    look.title = microphone ? Strings::localized("permission.microphone.title", "Title of the microphone permission row.")
                            : Strings::localized("permission.systemAudio.title", "Title of the system audio permission row.");
    look.description = microphone
                           ? Strings::localized("permission.microphone.description",
                                                "What the microphone grant buys: the user's own half of a call.")
                           : Strings::localized("permission.systemAudio.description",
                                                "What the system audio grant buys: everyone else's half of a call.");
    switch (grant) {
    case PermissionGrant::waiting:
        // The action stays none here, so no second request can be made from the row while the
        // prompt is up.
        look.showsWaiting = true;
        look.valueText = Strings::localized("permission.state.waiting",
                                            "Shown while a permission prompt is up and its answer has not come back.");
        break;
    case PermissionGrant::notAsked:
        look.action = PermissionRowLook::Action::requestAccess;
        look.actionText = Strings::localized("permission.action.requestAccess", "Button that asks for a permission.");
        break;
    case PermissionGrant::granted:
        look.status = PermissionRowLook::Status::done;
        look.valueText = Strings::localized("permission.state.allowed", "A permission that was given.");
        break;
    case PermissionGrant::denied:
        look.status = PermissionRowLook::Status::failed;
        // Overwrites the text set above the switch: a refused row tells what is lost instead of
        // what the grant buys.
        look.description = microphone
                               ? Strings::localized("permission.microphone.denied",
                                                    "What is lost while the microphone is refused.")
                               : Strings::localized("permission.systemAudio.denied",
                                                    "What is lost while system audio is refused: recording works, but only half of it.");
        look.valueText = Strings::localized("permission.state.notAllowed", "A refused permission, as worded in the introduction.");
        look.action = PermissionRowLook::Action::openSystemSettings;
        look.actionText = Strings::localized("permission.action.openSystemSettings",
                                             "Button that opens the desktop's settings where a permission is changed.");
        break;
    }
    return look;
}

} // namespace vellumo
