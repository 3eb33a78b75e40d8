#include "foundation/AppIdentity.h"
#include "notifications/NotificationRouter.h"
#include "notifications/VellumoNotification.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "NotificationTestBus.h"
#include "Strings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <csignal>
#include <unistd.h>

using namespace vellumo;
using N = VellumoNotification;

namespace {

// The app controller's side: collects routes and can wait for them.
class RecordingController : public NotificationRouteHandler {
public:
    bool isAppInFront() override { return inFront; }
    void handle(const NotificationRoute& route) override
    {
        std::lock_guard lock(mutex_);
        routes_.push_back(route);
        changed_.notify_all();
    }
    // Waits for the n-th route; fails the test rather than hanging when it never comes.
    std::vector<NotificationRoute> waitForRoutes(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return routes_.size() >= n; });
        return routes_;
    }
    std::vector<NotificationRoute> routes()
    {
        std::lock_guard lock(mutex_);
        return routes_;
    }
    std::atomic<bool> inFront{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NotificationRoute> routes_;
};

class NotificationCenterDBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<test::NotificationTestBus>();
        center = std::make_unique<FreedesktopNotificationCenter>(bus->address());
        ASSERT_TRUE(center->connected());
        controller = std::make_shared<RecordingController>();
        router = std::make_shared<NotificationRouter>(
            controller, [](const std::function<void()>& work) { work(); }, [](std::function<void()> work) { work(); });
        N::registerCategories(router, center.get());
    }

    // Posts and waits until the centre has handed the request to the daemon.
    void post(const N& notification)
    {
        N::post(notification, center.get());
        center->drain();
    }

    std::unique_ptr<test::NotificationTestBus> bus;
    std::unique_ptr<FreedesktopNotificationCenter> center;
    std::shared_ptr<RecordingController> controller;
    std::shared_ptr<NotificationRouter> router;
};

} // namespace

TEST_F(NotificationCenterDBus, FinishedAndFailedTranscriptionsReachTheDaemonWithTheirActions)
{
    post(N::RecordingStopped{N::StopReason::meetingEnded, std::string("Meet"), TranscriptionPromise::now, "2025.03.04-0905"});
    post(N::TranscriptionFailed{"2025.03.04-0905"});
    post(N::RecordingFailedToStart{true});

    auto calls = bus->notifyCalls();
    ASSERT_EQ(calls.size(), 3u);

    const auto& stopped = calls[0];
    EXPECT_EQ(stopped.appName, "Vellumo");
    EXPECT_EQ(stopped.replacesId, 0u);
    EXPECT_EQ(stopped.summary, Strings::localized("notification.recordingStopped.title", ""));
    EXPECT_EQ(stopped.body, "Meet\n" + N::stopReasonText(N::StopReason::meetingEnded, TranscriptionPromise::now));
    EXPECT_EQ(stopped.actions, (std::vector<std::string>{"default", ""})) << "no button, the body still opens the app";
    EXPECT_EQ(stopped.textHints.at("x-vellumo-thread"), "session.2025.03.04-0905");
    // The desktop finds the entry and the icon the package installs under the application's id.
    EXPECT_EQ(stopped.textHints.at("desktop-entry"), AppIdentity::id);
    EXPECT_EQ(stopped.icon, AppIdentity::id);

    const auto& failed = calls[1];
    EXPECT_EQ(failed.summary, Strings::localized("notification.transcriptionFailed.title", ""));
    EXPECT_EQ(failed.actions, (std::vector<std::string>{"default", "", "openVellumo",
                                                        N::actionTitle(N::Action::openVellumo)}));

    EXPECT_EQ(calls[2].actions, (std::vector<std::string>{"default", "", "openSystemSettings",
                                                          N::actionTitle(N::Action::openSystemSettings)}));
    EXPECT_EQ(calls[2].textHints.at("x-vellumo-thread"), "vellumo.app");
}

TEST_F(NotificationCenterDBus, ActionsAndDismissalsRouteToTheRightPlace)
{
    post(N::TranscriptionFailed{"2025.03.04-0905"});  // daemon id 1
    post(N::RecordingFailedToStart{true});            // id 2
    post(N::RecordingNotFinalised{"09:05", "2025.03.04-1000"}); // id 3
    post(N::TranscriptionFailed{"2025.03.05-0800"});  // id 4

    bus->emitActionInvoked(1, "openVellumo");
    bus->emitClosed(1, 2); // services close after an action: no extra dismissal
    bus->emitActionInvoked(2, "openSystemSettings");
    bus->emitActionInvoked(3, "default");
    bus->emitClosed(4, 2); // the user dismissed it
    bus->emitActionInvoked(99, "openVellumo"); // not ours
    // A last response marks the end: signals from the daemon arrive in order.
    post(N::RecordingStarted{"Meet", "2025.03.05-0900"}); // id 5
    bus->emitActionInvoked(5, "default");
    EXPECT_EQ(controller->waitForRoutes(5), (std::vector<NotificationRoute>{
                                                NotificationRoute::openMeeting("2025.03.04-0905"),
                                                NotificationRoute::openSystemSettings(),
                                                NotificationRoute::openWindow(),
                                                NotificationRoute::ignore(),
                                                NotificationRoute::openWindow(),
                                            }));
}

TEST_F(NotificationCenterDBus, ARepeatedRequestReplacesTheEarlierNotification)
{
    post(N::TranscriptionFailed{"2025.03.04-0905"});
    post(N::TranscriptionFailed{"2025.03.05-0800"});
    post(N::TranscriptionFailed{"2025.03.04-0905"});
    auto calls = bus->notifyCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, 0u);
    EXPECT_EQ(calls[2].replacesId, 1u) << "same session and kind: the first notification is replaced";

    // Once the user closed it, a new one is posted fresh.
    bus->emitClosed(1, 2);
    controller->waitForRoutes(1);
    post(N::TranscriptionFailed{"2025.03.04-0905"});
    EXPECT_EQ(bus->notifyCalls().back().replacesId, 0u);
}

TEST_F(NotificationCenterDBus, RecordingNewsIsHeldBackWhileTheUserIsLooking)
{
    controller->inFront = true;
    post(N::RecordingStarted{"Meet", "2025.03.04-0905"});
    post(N::TranscriptionFailed{"2025.03.04-0905"});
    auto calls = bus->notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, Strings::localized("notification.transcriptionFailed.title", ""));
}

TEST(FreedesktopNotificationCenter, WithoutABusNothingIsPostedAndFailuresAreReported)
{
    FreedesktopNotificationCenter center(std::string("unix:path=/nonexistent/vellumo-test-bus"));
    EXPECT_FALSE(center.connected());
    std::exception_ptr error;
    center.add(N(N::TranscriptionFailed{"s"}).request(), [&](std::exception_ptr e) { error = e; });
    EXPECT_TRUE(error);
    NotificationAuthorizationStatus status = NotificationAuthorizationStatus::notDetermined;
    center.getAuthorizationStatus([&](NotificationAuthorizationStatus s) { status = s; });
    EXPECT_EQ(status, NotificationAuthorizationStatus::denied);
}

TEST(FreedesktopNotificationCenter, AMissingServiceIsReportedAsAFailedPost)
{
    // A bus without a notification daemon: the call fails and the error comes back. The bus starts
    // no service on demand (no service folders in its configuration): on a desktop with a
    // notification daemon installed, a session bus would try to start it and answer otherwise.
    const auto folder = std::filesystem::temp_directory_path() / ("vellumo-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto config = folder / "bus.conf";
    {
        std::ofstream file(config);
        file << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" << folder.string() << "</listen>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    const std::string command = "dbus-daemon --config-file=" + config.string() + " --fork --nopidfile --print-address=1 --print-pid=1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    char address[1024] = {0}, pid[64] = {0};
    ASSERT_TRUE(std::fgets(address, sizeof address, out));
    ASSERT_TRUE(std::fgets(pid, sizeof pid, out));
    ::pclose(out);
    std::string addr(address);
    addr.erase(addr.find_last_not_of("\r\n") + 1);
    {
        FreedesktopNotificationCenter center(addr);
        ASSERT_TRUE(center.connected());
        std::promise<std::exception_ptr> done;
        center.add(N(N::TranscriptionFailed{"s"}).request(), [&](std::exception_ptr e) { done.set_value(e); });
        auto error = done.get_future().get();
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const NotificationServiceError& e) {
            EXPECT_NE(std::string(e.what()).find("ServiceUnknown"), std::string::npos) << e.what();
        }
    }
    ::kill(std::atoi(pid), SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
