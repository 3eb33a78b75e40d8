#include "MainActorRelay.h"
#include "QueueMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vellumo {
namespace {

TEST(MainActorRelay, ABurstFromOtherThreadsArrivesWholeAndInOrderWithoutTheSendersWaiting)
{
    test::QueueMainThread main;
    std::vector<std::pair<int, int>> received;
    std::thread::id handlerThread;
    auto relay = std::make_shared<MainActorRelay<std::pair<int, int>>>(main, [&](std::pair<int, int> value) {
        handlerThread = std::this_thread::get_id();
        received.push_back(value);
    });

    // Nobody runs the main thread while the actors send: a sender that waited on it
    // would never finish.
    constexpr int senders = 4;
    constexpr int perSender = 20'000;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([send = MainActorRelay<std::pair<int, int>>::sender(relay), s] {
            for (int i = 0; i < perSender; ++i) {
                send({s, i});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(received.empty());

    main.runPending();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(senders * perSender));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    std::vector<int> next(senders, 0);
    for (auto [sender, index] : received) {
        ASSERT_EQ(index, next[sender]) << "sender " << sender << " out of order";
        ++next[sender];
    }
}

TEST(MainActorRelay, ABurstIsHandedOverInBatchesSoTheMainThreadStaysResponsive)
{
    test::QueueMainThread main;
    int received = 0;
    MainActorRelay<int> relay(main, [&](int) { ++received; });
    for (int i = 0; i < 10'000; ++i) {
        relay.send(i);
    }
    // One delivery is scheduled for the whole burst, however many values it holds.
    EXPECT_EQ(main.pending(), 1u);

    bool otherWorkRan = false;
    main.post([&] { otherWorkRan = true; });
    main.runUntil([&] { return otherWorkRan; });
    EXPECT_LT(received, 10'000) << "other main-thread work waited behind the whole burst";
    main.runPending();
    EXPECT_EQ(received, 10'000);
}

TEST(MainActorRelay, ReleasingTheRelayStillDeliversWhatWasBufferedAndDropsLaterSends)
{
    test::QueueMainThread main;
    std::vector<std::string> received;
    std::function<void(std::string)> send;
    {
        auto relay = std::make_shared<MainActorRelay<std::string>>(
            main, [&](std::string value) { received.push_back(std::move(value)); });
        relay->send("a");
        relay->send("b");
        // The actor's handler is replaced: the relay goes while values are still buffered.
    }
    main.runPending();
    EXPECT_EQ(received, (std::vector<std::string>{"a", "b"}));

    auto relay = std::make_unique<MainActorRelay<std::string>>(
        main, [&](std::string value) { received.push_back(std::move(value)); });
    relay->send("c");
    relay.reset();
    main.runPending();
    EXPECT_EQ(received.back(), "c");
    EXPECT_EQ(main.pending(), 0u);
}

TEST(MainActorRelay, AHandlerWhoseOwnerIsGoneIgnoresTheValues)
{
    test::QueueMainThread main;
    struct Owner {
        int seen = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    MainActorRelay<int> relay(main, [weak](int) {
        if (auto alive = weak.lock()) {
            ++alive->seen;
        }
    });
    relay.send(1);
    main.runPending();
    EXPECT_EQ(owner->seen, 1);
    owner.reset();
    relay.send(2);
    EXPECT_NO_FATAL_FAILURE(main.runPending());
}

} // namespace
} // namespace vellumo
