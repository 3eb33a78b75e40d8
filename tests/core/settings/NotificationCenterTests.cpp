/*
 * Exercises registration, filtered delivery and cancellation of notification observers. A handler
 * stays registered while its token lives, and post runs matching handlers before it returns, so
 * results are checked straight after it. The last case instead posts and cancels from two threads,
 * stepped by a mutex and a condition variable.
 */
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace vellumo;

TEST(NotificationCenter, DeliversMatchingNotificationsInOrderWithTheirUserInfo)
{
    NotificationCenter centre;
    int objectA = 0, objectB = 0;
    std::vector<std::string> heard;
    // A null object matches any sender, so this handler hears both posts of "Changed", while the
    // next one hears just the post that passes &objectA.
    auto byName = centre.addObserver("Changed", nullptr, [&](const Notification& n) {
        const bool* enabled = n.value<bool>("enabled");
        heard.push_back("name:" + std::string(enabled && *enabled ? "on" : "off"));
    });
    auto byObject = centre.addObserver("Changed", &objectA, [&](const Notification&) { heard.push_back("objectA"); });
    auto everything = centre.addObserver("", nullptr, [&](const Notification& n) { heard.push_back("all:" + n.name); });

    centre.post("Changed", &objectA, {{"enabled", true}});
    centre.post("Changed", &objectB, {{"enabled", false}});
    centre.post("Other", &objectA);
    EXPECT_EQ(heard, (std::vector<std::string>{"name:on", "objectA", "all:Changed", "name:off", "all:Changed",
                                               "all:Other"}));

    Notification n{"X", nullptr, {{"count", 3LL}, {"label", std::string("y")}}};
    EXPECT_EQ(*n.value<long long>("count"), 3);
    EXPECT_EQ(n.value<bool>("count"), nullptr); // wrong type
    EXPECT_EQ(n.value<std::string>("missing"), nullptr);
}

TEST(NotificationCenter, CancelledObserversHearNothingMore)
{
    NotificationCenter centre;
    int calls = 0;
    ObservationToken selfCancelling;
    selfCancelling = centre.addObserver("N", nullptr, [&](const Notification&) {
        ++calls;
        // The token is declared before it is assigned so that the handler can capture it.
        // Cancelling here must not wait for the running handler, which would be waiting for
        // itself.
        selfCancelling.cancel(); // from inside its own handler
    });
    {
        auto scoped = centre.addObserver("N", nullptr, [&](const Notification&) { calls += 10; });
        centre.post("N", nullptr);
    }
    centre.post("N", nullptr);
    // The first post adds 1 and 10. The second adds nothing, since one token was cancelled and the
    // other went out of scope.
    EXPECT_EQ(calls, 11);
    EXPECT_FALSE(selfCancelling.active());

    // A token outliving its centre is harmless.
    auto other = std::make_unique<NotificationCenter>();
    auto token = other->addObserver("N", nullptr, [](const Notification&) {});
    other.reset();
    token.cancel();
}

TEST(NotificationCenter, CancelWaitsForAHandlerRunningOnAnotherThread)
{
    NotificationCenter centre;
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false, release = false;
    std::atomic<bool> cancelReturned{false}, sawCancelDuringHandler{false};
    auto token = centre.addObserver("N", nullptr, [&](const Notification&) {
        std::unique_lock lock(mutex);
        entered = true;
        wake.notify_all();
        // Waiting releases the mutex, so the main thread can see entered and later set release
        // while this handler is still running.
        wake.wait(lock, [&] { return release; });
        if (cancelReturned) sawCancelDuringHandler = true;
    });
    std::thread poster([&] { centre.post("N", nullptr); });
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return entered; });
    }
    std::thread canceller([&] {
        token.cancel();
        // Set after cancel has returned, so a handler that still reads it as true was overtaken by
        // the cancellation.
        cancelReturned = true;
    });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    poster.join();
    canceller.join();
    EXPECT_FALSE(sawCancelDuringHandler);
    EXPECT_TRUE(cancelReturned);
}
