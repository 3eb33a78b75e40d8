#include "people/qt/PeopleViewModel.h"

#include "common/MainThread.h"
#include "people/PeopleModel.h"

#include "pipeline/StoreGateway.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "store/Store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace vellumo {
namespace {

class QtMain : public MainThread {
public:
    void post(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
};

void finish(const std::shared_future<void>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// What the pane shows, and with which words, as the index opens and fills.
TEST(PeopleViewModel, ThePaneGoesFromLoadingToUnavailableToItsEmptyAndNoMatchStates)
{
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "Sessions");
    SettingsStore defaults(root / "settings.json");
    Settings::registerDefaults(defaults);
    QtMain main;
    StoreGateway gateway;
    PeopleModel model(gateway, root / "Sessions", main, [](std::chrono::milliseconds) {});
    PeopleViewModel view(model, main, {});

    EXPECT_EQ(view.content(), "loading");
    finish(model.reload());
    EXPECT_EQ(view.content(), "indexUnavailable");
    auto words = view.contentState().toMap();
    EXPECT_FALSE(words["title"].toString().isEmpty());
    EXPECT_EQ(words["action"].toString(), "Try Again") << "the unavailable state offers to try again";

    ASSERT_TRUE(gateway.open(root / "vellumo.sqlite", root / "Sessions", defaults).get());
    finish(model.reload());
    EXPECT_EQ(view.content(), "noVoices");
    EXPECT_EQ(view.category(), "ignored") << "an empty archive opens on the last category";

    gateway.opened()->createSpeaker("Ada Lovelace").get();
    finish(model.reload());
    EXPECT_EQ(view.category(), "ignored") << "the opening category is chosen once";
    EXPECT_EQ(view.content(), "emptyCategory");
    EXPECT_EQ(view.contentState().toMap()["title"].toString(), "Nothing marked as not a person");

    view.setCategory("people");
    EXPECT_EQ(view.content(), "voiceSelected");
    EXPECT_EQ(view.selected().toMap()["name"].toString(), "Ada Lovelace");
    EXPECT_EQ(view.voices()->rowCount(), 1);
    view.setQuery("  zz ");
    EXPECT_EQ(view.content(), "noMatch");
    EXPECT_EQ(view.contentState().toMap()["title"].toString(), "No voice matches “zz”");
    EXPECT_EQ(view.voices()->rowCount(), 0);
    view.setQuery("ADA");
    EXPECT_EQ(view.content(), "voiceSelected");
    EXPECT_EQ(view.voices()->rowCount(), 1);
    EXPECT_TRUE(view.naming().toMap().isEmpty()) << "no unnamed voice: no naming card";
}

} // namespace
} // namespace vellumo
