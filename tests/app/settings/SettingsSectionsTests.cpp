#include "settings/SettingsSections.h"

#include "settings/SettingsCopy.h"
#include "settings/SettingsModel.h"

#include "QueueMainThread.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace vellumo {
namespace settings_sections_tests {

namespace Copy = ui::SettingsCopy;

// The facts of a page over a store of its own and a settings model whose checks, usage, login
// entry and notification answer the test sets before `refresh`.
struct SectionsWorld {
    std::filesystem::path folder;
    std::unique_ptr<SettingsStore> store;
    test::QueueMainThread main;
    std::vector<Check> checks;
    SettingsModel::LoginState login = SettingsModel::LoginState::notRegistered;
    NotificationAuthorizationStatus notification = NotificationAuthorizationStatus::notDetermined;
    std::shared_ptr<SettingsModel> model;

    SectionsWorld()
    {
        folder = std::filesystem::temp_directory_path() / ("settings-sections-" + std::to_string(::getpid()) + "-"
                                                            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        store = std::make_unique<SettingsStore>(folder / "settings.json");
        Settings::registerDefaults(*store);
        SettingsModel::Dependencies d;
        d.runChecks = [this](const std::filesystem::path&) { return checks; };
        d.measure = [](const std::filesystem::path&) { return SettingsModel::Usage{3, 2'000'000}; };
        d.notificationStatus = [this](std::function<void(NotificationAuthorizationStatus)> answer) { answer(notification); };
        d.loginState = [this] { return login; };
        d.isRecording = [] { return false; };
        d.isTranscribing = [] { return false; };
        d.runInBackground = [](std::function<void()> work) { work(); };
        model = SettingsModel::make("/recordings", main, std::move(d));
    }
    ~SectionsWorld() { std::filesystem::remove_all(folder); }

    SettingsPageFacts facts()
    {
        model->refresh();
        main.runPending();
        SettingsPageFacts facts;
        facts.store = store.get();
        facts.model = model.get();
        facts.isChecking = false;
        facts.locale = "en";
        return facts;
    }
};

// Without a store or a model (the services the composition root left out), every pane shows
// its defaults instead of failing.
TEST(SettingsSections, WithNothingToReadEveryPaneShowsItsDefaults)
{
    const SettingsPageFacts nothing;
    EXPECT_EQ(SettingsSections::banner(nothing), "");
    EXPECT_EQ(SettingsSections::general(nothing), GeneralSettings{});
    EXPECT_TRUE(SettingsSections::transcription(nothing).transcribe);
    EXPECT_FALSE(SettingsSections::transcription(nothing).liveDisabled);
    EXPECT_EQ(SettingsSections::transcription(nothing).liveDescription, Copy::liveTranscriptDescription());
    EXPECT_EQ(SettingsSections::mcp(nothing).line.kind, McpPresentation::Kind::off);
    EXPECT_FALSE(SettingsSections::mcp(nothing).showsRegenerate);
    const auto storage = SettingsSections::storage(nothing);
    EXPECT_EQ(storage.rows, StorageRows{});
    EXPECT_EQ(storage.confirmTitle, "");
    EXPECT_TRUE(SettingsSections::about(nothing).roster.empty());
    // The microphone offers the system default alone.
    ASSERT_EQ(SettingsSections::recording(nothing).microphones.size(), 1u);
}

TEST(SettingsSections, TheMicrophoneButtonAsksFirstThenOpensTheDesktopsSettings)
{
    struct Case {
        const char* name;
        std::vector<Check> checks;
        bool requests;
        std::string help;
    };
    const Case cases[] = {
        {"not yet read", {}, true, Copy::privacyMicrophoneRequest()},
        {"refused", {{Check::Kind::microphone, CheckStatus::fail("no access"), {}}}, false, Copy::privacyMicrophoneOpen()},
        {"allowed", {{Check::Kind::microphone, CheckStatus::ok(), {}}}, false, Copy::privacyMicrophoneOpen()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SectionsWorld world;
        world.checks = c.checks;
        const auto privacy = SettingsSections::privacy(world.facts());
        EXPECT_EQ(privacy.microphone.requests, c.requests);
        EXPECT_EQ(privacy.microphone.help, c.help);
        EXPECT_EQ(privacy.microphone.pane, SystemSettingsPane::microphone);
        // The other rows always open the desktop's settings.
        EXPECT_FALSE(privacy.systemAudio.requests);
        EXPECT_EQ(privacy.systemAudio.pane, SystemSettingsPane::screenCapture);
        EXPECT_FALSE(privacy.notifications.requests);
        EXPECT_EQ(privacy.notifications.pane, SystemSettingsPane::notifications);
    }
}

TEST(SettingsSections, TheTokenIsMaskedUntilRevealedAndCannotBeReplacedWhileTheServerStarts)
{
    using Status = McpPresentation::Status;
    SectionsWorld world;
    Settings::setMcpServerEnabled(true, *world.store);
    auto facts = world.facts();
    facts.mcpToken = "tok";
    facts.mcpStatus = {Status::Kind::running, 3930, {}};
    auto mcp = SettingsSections::mcp(facts);
    EXPECT_EQ(mcp.shownToken, McpPresentation::maskedToken());
    EXPECT_EQ(mcp.clientConfig, McpPresentation::clientConfiguration("http://127.0.0.1:3930/mcp", "tok"));
    EXPECT_TRUE(mcp.showsRegenerate);
    facts.isTokenRevealed = true;
    EXPECT_EQ(SettingsSections::mcp(facts).shownToken, "tok");

    facts.mcpStatus = {Status::Kind::starting, 0, {}};
    mcp = SettingsSections::mcp(facts);
    EXPECT_FALSE(mcp.showsRegenerate);
    EXPECT_EQ(mcp.clientConfig, "") << "no configuration names a server that is not running";
    facts.mcpStatus = {Status::Kind::failed, 0, "ports busy"};
    EXPECT_TRUE(SettingsSections::mcp(facts).showsRegenerate);

    Settings::setMcpServerEnabled(false, *world.store);
    EXPECT_FALSE(SettingsSections::mcp(facts).showsRegenerate);
}

TEST(SettingsSections, TheLoginEntryAndTheLiveSwitchExplainThemselves)
{
    SectionsWorld world;
    world.login = SettingsModel::LoginState::pendingApproval;
    auto facts = world.facts();
    const auto general = SettingsSections::general(facts);
    EXPECT_TRUE(general.launchAtLogin);
    EXPECT_TRUE(general.pendingApproval);
    EXPECT_EQ(general.launchDescription, Copy::launchAtLoginPendingApproval());

    Settings::setTranscriptionEnabled(false, *world.store);
    const auto off = SettingsSections::transcription(facts);
    EXPECT_TRUE(off.liveDisabled);
    EXPECT_EQ(off.liveDescription, *liveUnavailableReason(false, true));
}

TEST(SettingsSections, TheDeleteConfirmationNamesTheCountAndTheRosterReadsEachLine)
{
    SectionsWorld world;
    auto facts = world.facts();
    facts.isConfirmingDelete = true;
    const auto storage = SettingsSections::storage(facts);
    EXPECT_TRUE(storage.isConfirmingDelete);
    EXPECT_TRUE(storage.rows.showsDelete);
    EXPECT_EQ(storage.confirmTitle, Copy::deleteAllConfirmTitle(3));
    EXPECT_NE(storage.confirmTitle, Copy::deleteAllConfirmTitle(1));
    EXPECT_EQ(storage.confirmAction, Copy::deleteAllConfirmAction(3));

    const auto about = SettingsSections::about(facts);
    ASSERT_EQ(about.roster.size(), modelRoster(*world.store, 0).size());
    for (const auto& line : about.roster) EXPECT_EQ(line.label, Copy::aboutRosterItem(line.item.phase, line.item.model));
}

} // namespace settings_sections_tests
} // namespace vellumo
