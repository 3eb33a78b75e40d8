#include "onboarding/IntroductionPresentation.h"

#include "Strings.h"
#include "models/ModelSize.h"

#include <cmath>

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
    chrome.hasBack = OnboardingDecision::previous(step).has_value();
    chrome.showsWaveform = step == OnboardingStep::pitch;
    chrome.waveformSeed = "onboarding-" + std::to_string(raw);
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

void DownloadPace::add(std::chrono::nanoseconds at, double bytes)
{
    // A download that started over (a retry, a resume that had to begin again) starts a fresh rate.
    if (!samples_.empty() && (bytes < samples_.back().bytes || at < samples_.back().at)) samples_.clear();
    samples_.push_back({at, bytes});
    while (samples_.size() > 2 && at - samples_.front().at > window) samples_.pop_front();
}

std::optional<double> DownloadPace::bytesPerSecond() const
{
    if (samples_.size() < 2) return std::nullopt;
    const auto span = samples_.back().at - samples_.front().at;
    if (span < std::chrono::milliseconds(250)) return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return (samples_.back().bytes - samples_.front().bytes) / seconds;
}

std::optional<std::int64_t> DownloadPace::secondsLeft(double totalBytes) const
{
    const auto rate = bytesPerSecond();
    if (!rate || *rate <= 0 || samples_.empty()) return std::nullopt;
    const double left = std::max(0.0, totalBytes - samples_.back().bytes);
    return static_cast<std::int64_t>(std::ceil(left / *rate));
}

std::string downloadSpeedText(double bytesPerSecond, const std::string& locale)
{
    const auto bytes = static_cast<std::int64_t>(std::llround(std::max(0.0, bytesPerSecond)));
    // Below a megabyte a second the size text would read "0 MB": slow links count kilobytes.
    if (bytes < 1'000'000)
        return Strings::format("onboarding.download.speedKilobytes", "A slow download's rate in kilobytes a second.",
                               {static_cast<long long>(std::max<std::int64_t>(1, bytes / 1000))});
    return Strings::format("onboarding.download.speed", "A download's rate; the argument is a size such as 12 MB.",
                           {ModelSize::label(bytes, locale)});
}

std::string downloadTimeLeftText(std::int64_t seconds)
{
    if (seconds < 60)
        return Strings::plural("onboarding.download.secondsLeft", "Time left of a download, in seconds.", std::max<std::int64_t>(seconds, 1));
    const std::int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60) return Strings::plural("onboarding.download.minutesLeft", "Time left of a download, in minutes.", minutes);
    return Strings::plural("onboarding.download.hoursLeft", "Time left of a download, in whole hours.", (minutes + 59) / 60);
}

std::string downloadPaceText(const DownloadPace& pace, double totalBytes, const std::string& locale)
{
    const auto rate = pace.bytesPerSecond();
    if (!rate) return {};
    const auto left = pace.secondsLeft(totalBytes);
    if (!left) return downloadSpeedText(*rate, locale);
    return Strings::format("onboarding.download.pace", "A download's rate, then the time it has left.",
                           {downloadSpeedText(*rate, locale), downloadTimeLeftText(*left)});
}

} // namespace vellumo
