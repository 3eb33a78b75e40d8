#include "tray/qt/MenuBarController.h"
#include "TrayApplication.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

namespace vellumo {
namespace {

// The tray's Qt menu as built from the decided entries: what a user can pick reaches the
// right handler with the right values.
class MenuBarControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureTrayApplication(); }

    std::unique_ptr<MenuBarController> make()
    {
        MenuBarController::Handlers handlers;
        handlers.onToggle = [this] { calls.push_back("toggle"); };
        handlers.onQuit = [this] { calls.push_back("quit"); };
        handlers.onCancel = [this](const TrayMenuEntry::Job& job) {
            calls.push_back("cancel " + job.folder.string() + " " +
                            std::to_string(static_cast<int>(job.pipeline)));
        };
        handlers.onSetAutomaticRecording = [this](bool on) {
            calls.push_back(std::string("automatic ") + (on ? "on" : "off"));
            presentation.recordsAutomatically = on;
        };
        handlers.presentation = [this] { return presentation; };
        return std::make_unique<MenuBarController>(std::move(handlers));
    }

    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* item : menu->actions()) {
            if (item->text() == text) return item;
        }
        return nullptr;
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    MenuBarPresentation presentation;
    std::vector<std::string> calls;
};

TEST_F(MenuBarControllerTest, EntriesBecomeActionsThatReachTheirHandlers)
{
    Session session;
    session.id = "2025.03.05-1000";
    MenuBarPresentation::Inputs inputs;
    inputs.sessions = {session};
    inputs.sessionsFolder = "/data/Sessions";
    inputs.activities = {{"2025.03.05-1000", SessionActivity::Pipeline::review, SessionActivity::Stage::reviewing(1, 4), {}}};
    presentation = MenuBarPresentation::make(inputs);
    auto controller = make();
    QMenu* menu = controller->menu();
    const auto entries = TrayMenu::entries(presentation, {});

    // Every entry in its place; separators stay separators, headings cannot be picked.
    ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction* item = menu->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(item->isSeparator(), entries[i].kind == TrayMenuEntry::Kind::separator) << i;
        if (item->isSeparator()) continue;
        EXPECT_EQ(item->text().toStdString(), entries[i].title);
        EXPECT_EQ(item->isEnabled(), entries[i].enabled) << entries[i].title;
        EXPECT_EQ(item->isCheckable(), entries[i].kind == TrayMenuEntry::Kind::toggle) << entries[i].title;
        EXPECT_EQ(item->menu() != nullptr, entries[i].kind == TrayMenuEntry::Kind::submenu) << entries[i].title;
    }
    EXPECT_EQ(controller->statusItem()->toolTip().toStdString(), TrayMenu::statusText(presentation));

    QAction* start = action(menu, QString::fromStdString(entries[1].title));
    ASSERT_TRUE(start);
    start->trigger();
    settle();
    const TrayMenuEntry* job = nullptr;
    for (const auto& entry : entries) {
        if (entry.kind == TrayMenuEntry::Kind::submenu) job = &entry;
    }
    ASSERT_TRUE(job);
    QAction* jobItem = action(menu, QString::fromStdString(job->title));
    ASSERT_TRUE(jobItem && jobItem->menu());
    ASSERT_EQ(jobItem->menu()->actions().size(), 1);
    jobItem->menu()->actions()[0]->trigger();
    settle();
    action(menu, QString::fromStdString(entries.back().title))->trigger();
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "cancel /data/Sessions/2025.03.05-1000/ 1", "quit"}));
}

TEST_F(MenuBarControllerTest, ASwitchPassesItsNewStateAndTheMenuFollowsTheChange)
{
    auto controller = make();
    QMenu* menu = controller->menu();
    QString title;
    for (const auto& entry : TrayMenu::entries(presentation, {})) {
        if (entry.action == TrayMenuEntry::Action::setAutomaticRecording) title = QString::fromStdString(entry.title);
    }
    QAction* automatic = action(menu, title);
    ASSERT_TRUE(automatic);
    ASSERT_TRUE(automatic->isCheckable());
    EXPECT_FALSE(automatic->isChecked());

    // The handler changes what the menu shows; the menu is rebuilt after the trigger is over.
    automatic->trigger();
    settle();
    controller->refresh();
    ASSERT_EQ(calls, (std::vector<std::string>{"automatic on"}));
    QAction* rebuilt = action(menu, title);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->isChecked());
    // With recording automatic and nothing running, the heading says it waits for a call.
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), TrayMenu::entries(presentation, {})[0].title);

    rebuilt->trigger();
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"automatic on", "automatic off"}));
}

TEST_F(MenuBarControllerTest, ARunningRecordingUpdatesItsTimeInPlaceAndAStopRebuilds)
{
    RecordingSnapshot running;
    running.elapsedText = "0:01";
    presentation.state = RecordingSurfaceState::recording(running);
    auto controller = make();
    QMenu* menu = controller->menu();
    QAction* heading = menu->actions().at(0);
    QAction* stop = menu->actions().at(1);

    running.elapsedText = "0:02";
    presentation.state = RecordingSurfaceState::recording(running);
    controller->refresh();
    // The same actions, with the new time.
    ASSERT_EQ(menu->actions().at(0), heading);
    EXPECT_EQ(heading->text().toStdString(), TrayMenu::entries(presentation, {})[0].title);
    EXPECT_NE(heading->text().toStdString().find("0:02"), std::string::npos);
    EXPECT_EQ(controller->statusItem()->toolTip().toStdString(), TrayMenu::statusText(presentation));
    stop->trigger();
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle"}));

    // Stopped: other entries, built anew.
    presentation.state = RecordingSurfaceState::idle();
    controller->refresh();
    const auto entries = TrayMenu::entries(presentation, {});
    ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(entries.size()));
    EXPECT_EQ(menu->actions().at(1)->text().toStdString(), entries[1].title);
}

// The window's recorder costs a content build on every refresh (several a second while
// recording): it follows the refreshes only while the window shows it, and catches up as it
// comes back on screen.
TEST_F(MenuBarControllerTest, TheWindowRecorderFollowsRefreshesOnlyWhileItIsShown)
{
    RecordingSnapshot running;
    running.elapsedText = "0:01";
    presentation.state = RecordingSurfaceState::recording(running);
    auto controller = make();
    auto recorder = controller->makeWindowRecorder();
    // Filled as it is made, before the window first reads it.
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->elapsed().toStdString(), "0:01");
    QSignalSpy changes(recorder.get(), &TrayPanelViewModel::changed);

    const auto tick = [&](const char* elapsed) {
        running.elapsedText = elapsed;
        presentation.state = RecordingSurfaceState::recording(running);
        controller->refresh();
    };
    // Not on screen yet: the refreshes leave it alone.
    tick("0:02");
    tick("0:03");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(recorder->elapsed().toStdString(), "0:01");

    // Shown: brought up to date at once, then kept current.
    controller->setWindowRecorderShown(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(recorder->elapsed().toStdString(), "0:03");
    tick("0:04");
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(recorder->elapsed().toStdString(), "0:04");
    // Telling it again is no new showing.
    controller->setWindowRecorderShown(true);
    EXPECT_EQ(changes.count(), 2);

    // Hidden (the window closed or minimised) while the recording goes on and then stops.
    controller->setWindowRecorderShown(false);
    tick("0:05");
    presentation.state = RecordingSurfaceState::idle();
    controller->refresh();
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(recorder->isRecording());

    // Back on screen: the stop shows.
    controller->setWindowRecorderShown(true);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(recorder->isRecording());

    // A recorder the window let go of is never touched again.
    recorder.reset();
    tick("0:06");
    controller->setWindowRecorderShown(false);
    controller->setWindowRecorderShown(true);
}

} // namespace
} // namespace vellumo
