#pragma once

#include "onboarding/IntroductionSteps.h"

#include <optional>
#include <string>

namespace vellumo {

// What each introduction screen shows around its content: the header, the footer and
// its forward button.
struct IntroductionChrome {
    std::string eyebrow;
    std::string title;
    std::string description; // empty: none
    bool hasBack = false;
    bool showsWaveform = false;
    std::string waveformSeed;
    std::string forwardLabel;
    std::string forwardIdentifier; // "onboarding.next", or "onboarding.finish" on the last step
    bool forwardFinishes = false;
    std::string footerIdentifier;  // "onboarding.step.<position from 1>"
    bool operator==(const IntroductionChrome&) const = default;
};
IntroductionChrome introductionChrome(OnboardingStep step);

// One permission row of the permissions screen.
enum class PermissionGrant { notAsked, waiting, granted, denied };
enum class PermissionKind { microphone, systemAudio };
struct PermissionRowLook {
    enum class Status { none, done, failed };
    enum class Action { none, requestAccess, openSystemSettings };
    std::string title;
    std::string description;
    Status status = Status::none;
    std::string valueText;   // empty: none
    bool showsWaiting = false;
    Action action = Action::none;
    std::string actionText;  // empty: no button
    std::string identifier;
    bool operator==(const PermissionRowLook&) const = default;
};
PermissionRowLook permissionRowLook(PermissionKind kind, PermissionGrant grant);

} // namespace vellumo
