/*
 * Holds the state behind the settings page and carries out its actions through functions supplied
 * in Dependencies, many of which may be left empty. Slow work runs through background and hands
 * its results to post, which applies them on the main thread if the model still exists. A refresh
 * does this in two rounds: checks, disk usage and login state first, then the notification
 * permission. Requesting the microphone and deleting recordings both end in a refresh, so the page
 * shows what is really there.
 */
#include "settings/SettingsModel.h"

#include "settings/SettingsCopy.h"

#include "common/MainThread.h"

#include <exception>
#include <thread>

namespace vellumo {

// The model must be owned by a shared_ptr: without one weak_from_this is empty, and post would
// silently drop its work.
std::shared_ptr<SettingsModel> SettingsModel::make(std::filesystem::path recordingsRoot, MainThread& mainThread, Dependencies dependencies)
{
    return std::shared_ptr<SettingsModel>(new SettingsModel(std::move(recordingsRoot), mainThread, std::move(dependencies)));
}

SettingsModel::SettingsModel(std::filesystem::path recordingsRoot, MainThread& mainThread, Dependencies dependencies)
    : root_(std::move(recordingsRoot)), mainThread_(mainThread), dependencies_(std::move(dependencies))
{
    if (dependencies_.loginState) loginItem.set(dependencies_.loginState());
}

// Provisional counts as allowed because such notifications are already delivered. There is no
// default case, so compilers can warn when a new status is added.
SettingsModel::NotificationPermission SettingsModel::permission(NotificationAuthorizationStatus status)
{
    switch (status) {
    case NotificationAuthorizationStatus::authorized:
    case NotificationAuthorizationStatus::provisional: return NotificationPermission::allowed;
    case NotificationAuthorizationStatus::denied: return NotificationPermission::denied;
    case NotificationAuthorizationStatus::notDetermined: break;
    }
    return NotificationPermission::notRequested;
}

// The fallback thread is detached and nobody joins it, so the work must own whatever it uses.
void SettingsModel::background(std::function<void()> work)
{
    if (dependencies_.runInBackground)
        dependencies_.runInBackground(std::move(work));
    else
        std::thread(std::move(work)).detach();
}

void SettingsModel::post(std::function<void(SettingsModel&)> work)
{
    // A model let go of meanwhile takes nothing more.
    mainThread_.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void SettingsModel::refresh(std::function<void()> done)
{
    // Copies the functions and the path so that the background work reads no members while the
    // main thread may be using them.
    background([runChecks = dependencies_.runChecks, measure = dependencies_.measure, root = root_, done = std::move(done),
                weak = weak_from_this()]() mutable {
        std::vector<Check> found = runChecks ? runChecks(root) : std::vector<Check>{};
        Usage measured;
        try {
            if (measure) measured = measure(root);
        } catch (const std::exception&) {
            measured = {}; // a folder that cannot be listed counts as empty
        }
        auto self = weak.lock();
        if (!self) return;
        self->post([found = std::move(found), measured, done = std::move(done)](SettingsModel& model) mutable {
            model.checks.assign(std::move(found));
            model.usage.assign(measured);
            if (model.dependencies_.loginState) model.loginItem.set(model.dependencies_.loginState());
            auto status = model.dependencies_.notificationStatus;
            // Without a status source the refresh ends here; otherwise done waits for the answer.
            // If the model is gone by then, done is not called.
            if (!status) {
                if (done) done();
                return;
            }
            model.background([status, done = std::move(done), weak = model.weak_from_this()]() mutable {
                status([done = std::move(done), weak](NotificationAuthorizationStatus answer) mutable {
                    auto self = weak.lock();
                    if (!self) return;
                    self->post([answer, done = std::move(done)](SettingsModel& model) {
                        model.notifications.set(permission(answer));
                        if (done) done();
                    });
                });
            });
        });
    });
}

void SettingsModel::requestMicrophoneAccess(std::function<void()> done)
{
    auto request = dependencies_.requestMicrophoneAccess;
    background([request, done = std::move(done), weak = weak_from_this()]() mutable {
        if (request) request();
        auto self = weak.lock();
        if (!self) return;
        self->post([done = std::move(done)](SettingsModel& model) mutable { model.refresh(std::move(done)); });
    });
}

void SettingsModel::setLaunchAtLogin(bool enabled)
{
    try {
        if (dependencies_.setLoginItem) dependencies_.setLoginItem(enabled);
    } catch (const std::exception&) {
        // Refused: the state read back below shows what the desktop has.
    }
    // Reads the real state even after a refusal, so the switch falls back to what the system
    // reports.
    if (dependencies_.loginState) loginItem.set(dependencies_.loginState());
}

std::optional<Check> SettingsModel::check(Check::Kind kind) const
{
    for (const auto& item : checks())
        if (item.kind == kind) return item;
    return std::nullopt;
}

std::optional<Check> SettingsModel::firstFailure() const
{
    for (const auto& item : checks())
        if (item.status.isFailure()) return item;
    return std::nullopt;
}

// Relies on the usage from the last refresh. With a count of 0 this is false although
// deleteAllBlockedReason gives no reason.
bool SettingsModel::canDeleteAllRecordings() const
{
    if (dependencies_.isRecording && dependencies_.isRecording()) return false;
    if (dependencies_.isTranscribing && dependencies_.isTranscribing()) return false;
    return usage().count >= 1;
}

std::optional<std::string> SettingsModel::deleteAllBlockedReason() const
{
    if (dependencies_.isRecording && dependencies_.isRecording()) return ui::SettingsCopy::storageDeleteAllBlockedRecording();
    if (dependencies_.isTranscribing && dependencies_.isTranscribing()) return ui::SettingsCopy::storageDeleteAllBlockedTranscription();
    return std::nullopt;
}

void SettingsModel::deleteAllRecordings()
{
    storageError.set(std::nullopt);
    // Asks again at the moment of deletion, since a recording may have started after the button
    // was enabled.
    if (auto blocked = deleteAllBlockedReason()) {
        storageError.set(std::move(blocked));
        return;
    }
    try {
        if (dependencies_.deleteAllSessions) dependencies_.deleteAllSessions(root_);
    } catch (const std::exception& error) {
        storageError.set(std::string(error.what()));
    }
    if (onRecordingsDeleted) onRecordingsDeleted();
    post([](SettingsModel& model) { model.refresh(); });
}

} // namespace vellumo
