#include "groups/MeetingGroupsModel.h"

#include "QueueMainThread.h"
#include "pipeline/StoreGateway.h"
#include "groups/GroupsCopy.h"
#include "SettingsCopy.h"
#include "TestSupport.h"
#include "sessions/MeetingGroupStore.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vellumo {
namespace {

// The model over a real group file and, when asked, a real index beside it.
class MeetingGroupsModelTest : public ::testing::Test {
protected:
    MeetingGroupsModelTest()
    {
        Settings::registerDefaults(defaults);
        std::filesystem::create_directories(data / "Sessions");
        model.groups().observe([this](const auto&) { ++told["groups"]; });
        model.meetingCounts().observe([this](const auto&) { ++told["counts"]; });
    }
    void openIndex() { ASSERT_TRUE(gateway.open(data / "vellumo.sqlite", data / "Sessions", defaults).get()); }
    void wait(std::shared_future<void> done)
    {
        ASSERT_TRUE(main.runUntil([&] {
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const auto& group : model.groups()()) out.push_back(group.name);
        return out;
    }
    // Leaves the group file unreadable and impossible to move aside.
    void damageGroupFile()
    {
        std::ofstream(MeetingGroupStore::fileURL(data)) << "{not json";
        for (int n = 1; n <= 10; ++n)
            std::ofstream(data / (std::string("MeetingGroups.json") + (n == 1 ? "" : "." + std::to_string(n)) +
                                  ".corrupt"))
                << "x";
    }

    test::ScopedXdgHome home;
    std::filesystem::path data = home.root() / "data";
    SettingsStore defaults{home.root() / "settings.json"};
    test::QueueMainThread main;
    MeetingGroupStore store{data};
    StoreGateway gateway;
    MeetingGroupsModel model{store, gateway, main};
    std::map<std::string, int> told;
};

TEST_F(MeetingGroupsModelTest, ReadsTheGroupsAndCountsThemOnlyWithAnIndex)
{
    wait(model.reload());
    EXPECT_EQ(names(), MeetingGroupStore::seedGroups());
    EXPECT_FALSE(model.meetingCounts()());
    EXPECT_FALSE(model.lastFailure()());

    openIndex();
    wait(model.reload());
    ASSERT_TRUE(model.meetingCounts()());
    EXPECT_TRUE(model.meetingCounts()()->empty()); // no meeting is filed yet
    EXPECT_EQ(told["groups"], 1);
    // Equal results again tell nobody.
    wait(model.reload());
    EXPECT_EQ(told["groups"], 1);
    EXPECT_EQ(told["counts"], 1);
}

TEST_F(MeetingGroupsModelTest, AFailedReadKeepsTheLastGroupsAndTheNextGoodReadClearsTheText)
{
    wait(model.reload());
    const auto before = names();
    damageGroupFile();
    wait(model.reload());
    EXPECT_EQ(names(), before);
    EXPECT_EQ(model.lastFailure()(), ui::GroupsCopy::failureRead());

    std::filesystem::remove(MeetingGroupStore::fileURL(data));
    wait(model.reload());
    EXPECT_FALSE(model.lastFailure()());
}

TEST_F(MeetingGroupsModelTest, EachFailedEditLeavesItsOwnTextAfterTheReload)
{
    openIndex();
    wait(model.reload());
    const auto first = model.groups()().front();

    wait(model.createGroup("Research"));
    EXPECT_FALSE(model.lastFailure()());
    EXPECT_EQ(names().back(), "Research");
    const auto groupsBefore = names();

    struct Case {
        const char* name;
        std::function<std::shared_future<void>()> edit;
        std::string text;
    };
    std::string gone;
    const std::vector<Case> cases{
        {"duplicate", [&] { return model.createGroup("research"); }, ui::GroupsCopy::duplicate("research")},
        {"empty", [&] { return model.renameGroup(first.id, "   "); }, ui::GroupsCopy::failureEmptyName()},
        {"gone", [&] { return model.renameGroup("grp_nothing", "Other"); }, ui::GroupsCopy::failureGone()},
    };
    for (const auto& c : cases) {
        wait(c.edit());
        EXPECT_EQ(model.lastFailure()(), c.text) << c.name;
        EXPECT_EQ(names(), groupsBefore) << c.name;
    }

    wait(model.deleteGroup(first.id));
    EXPECT_FALSE(model.lastFailure()());
    const auto after = names();
    EXPECT_EQ(std::count(after.begin(), after.end(), first.name), 0);
}

TEST(MeetingGroupsModelFailure, AnythingButTheStoresOwnErrorsIsASaveFailure)
{
    using Error = MeetingGroupStore::GroupError;
    EXPECT_EQ(MeetingGroupsModel::failureText(std::make_exception_ptr(Error(Error::Kind::noSuchGroup, "grp_1"))),
              ui::GroupsCopy::failureGone());
    EXPECT_EQ(MeetingGroupsModel::failureText(std::make_exception_ptr(std::runtime_error("disk full"))),
              ui::GroupsCopy::failureSave());
    EXPECT_EQ(MeetingGroupsModel::failureText(std::make_exception_ptr(MeetingGroupStore::DamagedFileError("x"))),
              ui::GroupsCopy::failureSave());
}

} // namespace
} // namespace vellumo
