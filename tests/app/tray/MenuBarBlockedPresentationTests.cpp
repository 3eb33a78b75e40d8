#include "tray/MenuBarBlockedPresentation.h"

#include "Strings.h"

#include <gtest/gtest.h>

using namespace vellumo;

TEST(MenuBarBlockedPresentation, ExplainsEachBlockedState)
{
    using Action = MenuBarBlockedPresentation::Action;
    const MenuBarBlockedPresentation unsaved(RecordingBlockedState::notFinalised("9:30"));
    EXPECT_EQ(unsaved.title, Strings::localized("menubar.status.unsaved.title", "Recording session details were not saved."));
    EXPECT_NE(unsaved.message.find("9:30"), std::string::npos);
    EXPECT_EQ(unsaved.action, Action::openVellumo);
    EXPECT_EQ(unsaved.actionLabel, Strings::localized("notification.action.openVellumo", "Opens Vellumo."));

    const MenuBarBlockedPresentation other(RecordingBlockedState::notFinalised("yesterday at 9:30"));
    EXPECT_NE(unsaved, other);
    MenuBarBlockedPresentation onlyMessage = other;
    onlyMessage.message = unsaved.message;
    EXPECT_EQ(onlyMessage, unsaved); // the time text changes the message alone
    EXPECT_EQ(MenuBarBlockedPresentation(RecordingBlockedState::notFinalised("9:30")), unsaved);

    const MenuBarBlockedPresentation denied(RecordingBlockedState::microphoneDenied());
    EXPECT_EQ(denied.action, Action::openSystemSettings);
    EXPECT_TRUE(denied.actionLabel);
    EXPECT_EQ(denied.disabledReason,
              Strings::localized("menubar.blocked.microphone", "Recording is disabled because microphone access is off."));

    const MenuBarBlockedPresentation failed(RecordingBlockedState::failedToStart());
    EXPECT_FALSE(failed.action);
    EXPECT_FALSE(failed.actionLabel);
    EXPECT_EQ(failed.title, Strings::localized("menubar.status.failed.title", "Recording could not start."));
    for (const auto* p : {&unsaved, &denied, &failed}) {
        EXPECT_FALSE(p->title.empty());
        EXPECT_FALSE(p->message.empty());
        EXPECT_FALSE(p->disabledReason.empty());
    }
}

TEST(MenuBarJobDecision, ListsThreeJobsAndCountsTheRest)
{
    const std::vector<int> two = {1, 2};
    const std::vector<int> three = {1, 2, 3};
    const std::vector<int> five = {1, 2, 3, 4, 5};
    EXPECT_EQ(MenuBarJobDecision::visible(two), two);
    EXPECT_EQ(MenuBarJobDecision::visible(five), three);
    EXPECT_EQ(MenuBarJobDecision::overflowCount(three), 0u);
    EXPECT_EQ(MenuBarJobDecision::overflowCount(five), 2u);
    EXPECT_EQ(MenuBarJobDecision::overflowCount(std::vector<int>{}), 0u);

    std::vector<int> order;
    const auto results = MenuBarProducerDecision::all([&] { order.push_back(1); return 'a'; },
                                                      [&] { order.push_back(2); return 2; },
                                                      [&] { order.push_back(3); return std::string("c"); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::get<2>(results), "c");
}
