/*
 * Keeps updates out of a recording's way: background checks are refused and a relaunch is held
 * until recording stops. Updates and its delegate share one PostponedRelaunch, which the delegate
 * fills and recordingStateChanged() empties.
 */
#include "shell/Updates.h"

#include <utility>

namespace vellumo {

bool RecordingAwareUpdaterDelegate::allowsUpdateCheck(CheckKind kind) const
{
    return kind == CheckKind::userInitiated || !isRecording();
}

bool RecordingAwareUpdaterDelegate::holdsRelaunch(std::function<void()> resume)
{
    if (!isRecording()) return false;
    relaunch_->resume = std::move(resume);
    return true;
}

Updates::Updates(std::shared_ptr<SoftwareUpdater> updater, std::function<bool()> isRecording)
    : delegate_(std::move(isRecording), relaunch_), updater_(std::move(updater))
{
    // The observer may be called at once, before anyone can observe this object, so that first
    // value is seen only through canCheckForUpdates(). It captures this, so the object must stay
    // in place while the updater can report.
    if (updater_) updater_->observeCanCheck([this](bool value) { setCanCheck(value); });
}

void Updates::setCanCheck(bool value)
{
    if (value == canCheckForUpdates_) return;
    canCheckForUpdates_ = value;
    if (canCheckObserver_) canCheckObserver_(value);
}

void Updates::checkForUpdates()
{
    if (updater_) updater_->checkForUpdates();
}

void Updates::recordingStateChanged()
{
    if (delegate_.isRecording() || !relaunch_->resume) return;
    // Cleared before the call: a held relaunch continues at most once.
    auto resume = std::exchange(relaunch_->resume, nullptr);
    resume();
}

} // namespace vellumo
