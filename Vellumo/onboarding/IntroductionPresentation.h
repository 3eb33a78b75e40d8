#pragma once

#include "onboarding/IntroductionSteps.h"

#include <chrono>
#include <cstdint>
#include <deque>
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

// The speed and time left of one running download, from what arrived so far. Samples
// older than the window are forgotten, so the figures follow the current rate.
class DownloadPace {
public:
    static constexpr std::chrono::seconds window{5};

    // Bytes received so far (the download's fraction of its size) at a moment of the continuous clock.
    void add(std::chrono::nanoseconds at, double bytes);
    void clear() { samples_.clear(); }
    // Bytes a second over the window; none until two samples a quarter second apart.
    std::optional<double> bytesPerSecond() const;
    // Whole seconds left at that rate; none without a rate.
    std::optional<std::int64_t> secondsLeft(double totalBytes) const;

private:
    struct Sample {
        std::chrono::nanoseconds at;
        double bytes;
    };
    std::deque<Sample> samples_;
};

// "12.3 MB/s" style rate and "about 2 min left" style remaining time, in the locale's numbers.
std::string downloadSpeedText(double bytesPerSecond, const std::string& locale);
std::string downloadTimeLeftText(std::int64_t seconds);
// The line under a running download: speed and time left, or nothing known yet.
std::string downloadPaceText(const DownloadPace& pace, double totalBytes, const std::string& locale);

} // namespace vellumo
