#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace vellumo {

// The updater behind the application, when there is one. On Linux the system's package
// manager updates the program and nothing stands here by default; a self-updating build
// plugs its updater in through this interface.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Reports whether a check can be started now, at once and on every change.
    virtual void observeCanCheck(std::function<void(bool)> observer) = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
};

// Continues a relaunch that was held back while a recording ran.
struct PostponedRelaunch {
    std::function<void()> resume; // empty when nothing is held
};

// The updater's questions, answered so that an update never interrupts a recording.
class RecordingAwareUpdaterDelegate {
public:
    enum class CheckKind { userInitiated, scheduledBackground, informationOnly };

    RecordingAwareUpdaterDelegate(std::function<bool()> isRecording, std::shared_ptr<PostponedRelaunch> relaunch)
        : isRecording_(std::move(isRecording)), relaunch_(std::move(relaunch))
    {
    }

    // False (the check is cancelled as if by the user) for every check but the user's own
    // while a recording runs.
    bool allowsUpdateCheck(CheckKind kind) const;
    // While recording: keeps `resume` (replacing one kept earlier) and answers true, the
    // relaunch waits. Otherwise false and nothing is kept: the relaunch goes ahead.
    bool holdsRelaunch(std::function<void()> resume);
    bool isRecording() const { return isRecording_ && isRecording_(); }

private:
    std::function<bool()> isRecording_;
    std::shared_ptr<PostponedRelaunch> relaunch_;
};

struct GentleReminderUserDriverDelegate {
    // The application reminds the user of scheduled updates itself, without stealing focus.
    static bool supportsGentleReminders() { return true; }
};

// The updater as the shell sees it: whether a check can start now (the "update.check"
// entries are disabled otherwise), and the resume of a relaunch held during a recording.
// Main thread only.
class Updates {
public:
    // `updater` may be none: then no check can ever start.
    Updates(std::shared_ptr<SoftwareUpdater> updater, std::function<bool()> isRecording);

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    void observeCanCheck(std::function<void(bool)> observer) { canCheckObserver_ = std::move(observer); }
    // The user's check; it runs during a recording too (only its relaunch waits).
    void checkForUpdates();
    // Called when the recording state changed: a relaunch held back continues once no
    // recording runs, exactly once.
    void recordingStateChanged();

    RecordingAwareUpdaterDelegate& delegate() { return delegate_; }
    GentleReminderUserDriverDelegate& userDriverDelegate() { return userDriverDelegate_; }

private:
    void setCanCheck(bool value);

    std::shared_ptr<PostponedRelaunch> relaunch_ = std::make_shared<PostponedRelaunch>();
    RecordingAwareUpdaterDelegate delegate_;
    GentleReminderUserDriverDelegate userDriverDelegate_;
    std::shared_ptr<SoftwareUpdater> updater_;
    bool canCheckForUpdates_ = false;
    std::function<void(bool)> canCheckObserver_;
};

} // namespace vellumo
