#include "DetectionWorker.h"
#include "RecordingDetectionEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumo {
namespace {

using RecordingEngine = test::RecordingDetectionEngine;

TEST(DetectionWorker, AppliesEveryCommandInTheOrderItWasSent)
{
    struct Case {
        const char* name;
        std::vector<DetectionCommand> commands;
        std::vector<std::string> calls;
    };
    std::vector<Case> cases;
    cases.push_back({"enable then disable quickly", {DetectionCommand::start(1, {}), DetectionCommand::stop(false)},
                     {"start 1", "stop"}});
    cases.push_back({"a stop that suppresses suppresses first", {DetectionCommand::stop(true)}, {"suppress", "stop"}});
    cases.push_back({"suppress and replay", {DetectionCommand::suppressCurrentMeeting(), DetectionCommand::replayCurrentMeetingStart()},
                     {"suppress", "replay"}});
    cases.push_back({"nothing after shutdown",
                     {DetectionCommand::start(1, {}), DetectionCommand::shutdown(), DetectionCommand::start(2, {}),
                      DetectionCommand::suppressCurrentMeeting()},
                     {"start 1", "stop"}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<RecordingEngine>();
        DetectionWorker worker(engine);
        for (auto& command : c.commands) {
            worker.send(command);
        }
        worker.drain();
        EXPECT_EQ(engine->calls(), c.calls);
    }
}

TEST(DetectionWorker, ManyCommandsFromSeveralSendersKeepEachSendersOrder)
{
    auto engine = std::make_shared<RecordingEngine>();
    DetectionWorker worker(engine);
    for (std::uint64_t generation = 1; generation <= 500; ++generation) {
        worker.send(DetectionCommand::start(generation, {}));
        worker.send(DetectionCommand::stop(false));
    }
    worker.drain();
    auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 1000u);
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_EQ(calls[i], "start " + std::to_string(i / 2 + 1));
        EXPECT_EQ(calls[i + 1], "stop");
    }
}

TEST(DetectionWorker, AFailingCommandDoesNotStopTheOnesAfterIt)
{
    auto engine = std::make_shared<RecordingEngine>();
    engine->failStart = true;
    DetectionWorker worker(engine);
    worker.send(DetectionCommand::start(1, {}));
    worker.send(DetectionCommand::stop(false));
    worker.drain();
    EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start 1", "stop"}));
}

TEST(DetectionWorker, AFinishedStreamTakesNoMoreCommandsAndShutdownEndsTheWorker)
{
    auto engine = std::make_shared<RecordingEngine>();
    DetectionWorker worker(engine);
    worker.send(DetectionCommand::shutdown());
    worker.finish();
    worker.send(DetectionCommand::start(3, {}));
    worker.drain();
    EXPECT_TRUE(worker.hasEnded());
    EXPECT_EQ(engine->calls(), (std::vector<std::string>{"stop"}));
}

} // namespace
} // namespace vellumo
