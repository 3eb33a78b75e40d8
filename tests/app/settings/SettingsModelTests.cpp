#include "settings/SettingsModel.h"
#include "settings/SettingsCopy.h"
#include "settings/SettingsPresentation.h"

#include "QueueMainThread.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vellumo {
namespace {

Check check(Check::Kind kind, CheckStatus status) { return Check{kind, std::move(status), std::nullopt}; }

// A settings model over scripted services: background work runs at once, main-thread work
// waits for the test.
struct SettingsModelWorld {
    test::QueueMainThread main;
    std::vector<Check> checks;
    SettingsModel::Usage usage;
    SettingsModel::LoginState login = SettingsModel::LoginState::notRegistered;
    bool refuseLogin = false;
    NotificationAuthorizationStatus notification = NotificationAuthorizationStatus::notDetermined;
    bool recording = false, transcribing = false;
    std::vector<std::string> folders{"a", "b", "c"};
    std::optional<std::string> failAt; // the folder whose removal fails
    int deletedCalls = 0;
    std::shared_ptr<SettingsModel> model;

    SettingsModelWorld()
    {
        SettingsModel::Dependencies d;
        d.runChecks = [this](const std::filesystem::path&) { return checks; };
        d.measure = [this](const std::filesystem::path&) { return SettingsModel::Usage{static_cast<long long>(folders.size()), usage.bytes}; };
        d.notificationStatus = [this](std::function<void(NotificationAuthorizationStatus)> answer) { answer(notification); };
        d.loginState = [this] { return login; };
        d.setLoginItem = [this](bool on) {
            if (refuseLogin) throw std::runtime_error("refused");
            login = on ? SettingsModel::LoginState::pendingApproval : SettingsModel::LoginState::notRegistered;
        };
        d.deleteAllSessions = [this](const std::filesystem::path&) {
            while (!folders.empty()) {
                if (failAt && folders.front() == *failAt) throw std::system_error(std::make_error_code(std::errc::permission_denied), folders.front());
                folders.erase(folders.begin());
            }
        };
        d.isRecording = [this] { return recording; };
        d.isTranscribing = [this] { return transcribing; };
        d.runInBackground = [](std::function<void()> work) { work(); };
        model = SettingsModel::make("/recordings", main, std::move(d));
        model->onRecordingsDeleted = [this] { ++deletedCalls; };
    }
    void refresh()
    {
        bool done = false;
        model->refresh([&] { done = true; });
        main.runPending();
        ASSERT_TRUE(done);
    }
};

TEST(SettingsModel, BeforeTheFirstRefreshNothingIsKnownAndNothingCanBeDeleted)
{
    SettingsModelWorld world;
    EXPECT_FALSE(world.model->check(Check::Kind::microphone));
    EXPECT_FALSE(world.model->firstFailure());
    EXPECT_FALSE(world.model->canDeleteAllRecordings());
    EXPECT_EQ(world.model->notifications(), SettingsModel::NotificationPermission::notRequested);
}

TEST(SettingsModel, RefreshAppliesChecksUsageLoginAndNotificationsWithTheFirstFailureInRunOrder)
{
    SettingsModelWorld world;
    world.checks = {check(Check::Kind::microphone, CheckStatus::fail("no mic")), check(Check::Kind::systemAudio, CheckStatus::ok()),
                    check(Check::Kind::recordingsFolder, CheckStatus::fail("read-only"))};
    world.notification = NotificationAuthorizationStatus::provisional;
    world.login = SettingsModel::LoginState::pendingApproval;
    world.refresh();
    EXPECT_EQ(world.model->firstFailure()->kind, Check::Kind::microphone);
    EXPECT_EQ(world.model->usage().count, 3);
    EXPECT_TRUE(world.model->canDeleteAllRecordings());
    EXPECT_EQ(world.model->loginItem(), SettingsModel::LoginState::pendingApproval);
    EXPECT_EQ(world.model->notifications(), SettingsModel::NotificationPermission::allowed);
    EXPECT_EQ(SettingsModel::permission(NotificationAuthorizationStatus::notDetermined), SettingsModel::NotificationPermission::notRequested);
    EXPECT_EQ(SettingsModel::permission(NotificationAuthorizationStatus::denied), SettingsModel::NotificationPermission::denied);
}

TEST(SettingsModel, DeleteAllIsRefusedWhileRecordingOrTranscribingAndTheRecordingReasonWins)
{
    struct Case {
        bool recording, transcribing;
        const char* key;
    };
    for (const Case c : {Case{true, true, "recording"}, Case{false, true, "transcription"}}) {
        SettingsModelWorld world;
        world.refresh();
        world.recording = c.recording;
        world.transcribing = c.transcribing;
        world.model->deleteAllRecordings();
        world.main.runPending();
        EXPECT_EQ(world.folders.size(), 3u);
        EXPECT_EQ(world.deletedCalls, 0);
        EXPECT_EQ(world.model->storageError(), world.model->deleteAllBlockedReason());
        EXPECT_FALSE(world.model->canDeleteAllRecordings());
        const auto expected = c.recording ? ui::SettingsCopy::storageDeleteAllBlockedRecording()
                                          : ui::SettingsCopy::storageDeleteAllBlockedTranscription();
        EXPECT_EQ(world.model->storageError(), expected) << c.key;
    }
}

TEST(SettingsModel, AFailureMidwayKeepsTheRestReportsItAndTheNextSuccessClearsIt)
{
    SettingsModelWorld world;
    world.refresh();
    world.failAt = "b";
    world.model->deleteAllRecordings();
    world.main.runPending();
    EXPECT_EQ(world.folders, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(world.model->storageError());
    EXPECT_EQ(world.deletedCalls, 1);
    EXPECT_EQ(world.model->usage().count, 2); // the refresh that follows

    world.failAt.reset();
    world.model->deleteAllRecordings();
    world.main.runPending();
    EXPECT_FALSE(world.model->storageError());
    EXPECT_EQ(world.model->usage().count, 0);
    EXPECT_FALSE(world.model->canDeleteAllRecordings());
}

TEST(SettingsModel, LaunchAtLoginShowsWhatTheDesktopReportsAfterTheChange)
{
    SettingsModelWorld world;
    world.model->setLaunchAtLogin(true);
    EXPECT_EQ(world.model->loginItem(), SettingsModel::LoginState::pendingApproval);
    world.refuseLogin = true;
    world.model->setLaunchAtLogin(false);
    EXPECT_EQ(world.model->loginItem(), SettingsModel::LoginState::pendingApproval);
}

TEST(SettingsModel, StorageRowsFollowTheFolderCheckTheMeasuringAndTheBlock)
{
    SettingsModelWorld world;
    world.refresh();
    const auto checking = storageRows(*world.model, true, "en");
    EXPECT_FALSE(checking.showsDelete);
    EXPECT_TRUE(checking.count);

    const auto measured = storageRows(*world.model, false, "en");
    EXPECT_TRUE(measured.showsDelete);
    EXPECT_TRUE(measured.canDelete);
    EXPECT_EQ(measured.deleteDescription, ui::SettingsCopy::storageDeleteAllDescription());

    world.recording = true;
    const auto blocked = storageRows(*world.model, false, "en");
    EXPECT_FALSE(blocked.canDelete);
    EXPECT_EQ(blocked.deleteDescription, ui::SettingsCopy::storageDeleteAllBlockedRecording());

    world.checks = {check(Check::Kind::recordingsFolder, CheckStatus::fail("gone"))};
    world.refresh();
    const auto failed = storageRows(*world.model, false, "en");
    EXPECT_TRUE(failed.folderFailed);
    EXPECT_FALSE(failed.count);
    EXPECT_FALSE(failed.showsDelete);

    world.folders.clear();
    world.checks.clear();
    world.refresh();
    const auto empty = storageRows(*world.model, false, "en");
    EXPECT_EQ(empty.count, ui::SettingsCopy::storageNoRecordings());
    EXPECT_FALSE(empty.showsDelete);
}

} // namespace
} // namespace vellumo
