#include "Updates.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using CheckKind = RecordingAwareUpdaterDelegate::CheckKind;

class ScriptedUpdater : public SoftwareUpdater {
public:
    void observeCanCheck(std::function<void(bool)> observer) override { canCheck = std::move(observer); }
    void checkForUpdates() override { ++checks; }
    std::function<void(bool)> canCheck;
    int checks = 0;
};

TEST(Updates, ChecksOtherThanTheUsersWaitForTheRecordingToEnd)
{
    bool recording = false;
    Updates updates(nullptr, [&] { return recording; });
    struct Case {
        bool recording;
        CheckKind kind;
        bool allowed;
    } cases[] = {
        {true, CheckKind::userInitiated, true},   {true, CheckKind::scheduledBackground, false},
        {true, CheckKind::informationOnly, false}, {false, CheckKind::userInitiated, true},
        {false, CheckKind::scheduledBackground, true}, {false, CheckKind::informationOnly, true},
    };
    for (const auto& c : cases) {
        recording = c.recording;
        EXPECT_EQ(updates.delegate().allowsUpdateCheck(c.kind), c.allowed)
            << c.recording << " " << static_cast<int>(c.kind);
    }
    EXPECT_TRUE(updates.userDriverDelegate().supportsGentleReminders());
    EXPECT_FALSE(updates.canCheckForUpdates()); // no updater behind it
}

TEST(Updates, ARelaunchDuringARecordingContinuesOnceWhenItEnds)
{
    bool recording = false;
    Updates updates(nullptr, [&] { return recording; });
    std::vector<std::string> resumed;
    EXPECT_FALSE(updates.delegate().holdsRelaunch([&] { resumed.push_back("outside"); }));
    updates.recordingStateChanged();
    EXPECT_TRUE(resumed.empty()); // answered no, nothing kept

    recording = true;
    EXPECT_TRUE(updates.delegate().holdsRelaunch([&] { resumed.push_back("first"); }));
    EXPECT_TRUE(updates.delegate().holdsRelaunch([&] { resumed.push_back("second"); }));
    updates.recordingStateChanged(); // still recording
    EXPECT_TRUE(resumed.empty());
    recording = false;
    updates.recordingStateChanged();
    updates.recordingStateChanged();
    EXPECT_EQ(resumed, (std::vector<std::string>{"second"}));
}

TEST(Updates, MirrorsWhetherTheUpdaterCanCheck)
{
    auto updater = std::make_shared<ScriptedUpdater>();
    Updates updates(updater, [] { return true; });
    std::vector<bool> seen;
    updates.observeCanCheck([&](bool value) { seen.push_back(value); });
    updater->canCheck(true);
    updater->canCheck(true);
    updater->canCheck(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    updates.checkForUpdates(); // the user's check runs while recording
    EXPECT_EQ(updater->checks, 1);
}

} // namespace
} // namespace vellumo
