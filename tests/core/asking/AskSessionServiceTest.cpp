/*
 * Runs the session service on a single thread, with its surroundings replaced by lambdas that the
 * fixture owns. Work the service posts lands in one of two queues and does nothing until settle()
 * drains them, so a test acts, settles and then checks. The tests follow a question to its answer,
 * the recording of answer times, and how availability changes with the pipeline's running job. The
 * lambdas point into the fixture, so the service has to go before the fixture's members do.
 */
#include "asking/AskSessionService.h"

#include "AskTestSupport.h"
#include "../language/ScriptedEngine.h"
#include "TestSupport.h"

#include "asking/AskUUID.h"
#include "language/LanguageModelHost.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace vellumo {
namespace {

// The service on plain functions: a main-thread queue, background work and the pipeline's
// running job the test holds, and no part of the application.
class AskSessionServiceTest : public ::testing::Test {
protected:
    AskSessionServiceTest() { defaults.set(Settings::Key::askLanguageModel, std::string("qwen3.5-4b-4bit-mlx")); }
    // The service goes first and the queues are drained after it, so work it left behind runs
    // without it while the fixture's members still exist. Such work must not touch the service
    // unguarded.
    ~AskSessionServiceTest() override
    {
        service.reset();
        settle();
    }

    AskSessionService& make()
    {
        AskSessionService::Dependencies deps;
        deps.postToMain = [this](std::function<void()> work) { mainQueue.push_back(std::move(work)); };
        deps.defaults = &defaults;
        deps.clock = &clock;
        deps.physicalMemory = [] { return 8ull << 30; };
        deps.host = &host;
        deps.openIndex = []() -> std::optional<AskSessionService::Index> {
            AskSessionService::Index index;
            index.context = [](SystemTime) { return test::sampleContext(); };
            index.retrieval = [](std::shared_ptr<EmbeddingEngine>) { return AskRetrieval{}; };
            return index;
        };
        deps.pipelineActivity.headline = [this] { return running; };
        deps.pipelineActivity.observe = [this](std::function<void()> changed) {
            // Tokens count up from 1 and are not reused, so removing an old token cannot drop a
            // newer observer.
            observers[++lastToken] = std::move(changed);
            return lastToken;
        };
        deps.pipelineActivity.removeObserver = [this](int token) { observers.erase(token); };
        deps.pipelineActivity.recordAnswerPace = [this](double seconds) { paces.push_back(seconds); };
        deps.downloads = [] { return std::vector<ModelDownload>{}; };
        deps.ensureModel = [](const ModelKey&) {};
        deps.catalogState = [](LanguageModelKind) { return ModelState::ready(3'000'000'000); };
        // Stands in for the whole answering pipeline: it echoes the question with a fixed answer
        // and ignores the engine, the retrieval and the stop token.
        deps.answer = [](const std::string& question, const AskConversation&, const AskContext&,
                         std::shared_ptr<LanguageEngine>, const AskRetrieval&, const AskPipeline::Callbacks&,
                         std::stop_token) {
            AskTurn turn;
            turn.id = AskUUID::make();
            turn.question = question;
            turn.answer = "It went well.";
            turn.generated = true;
            turn.result = AskResult::Meetings{{test::brief("m2", "Sync")}, 1};
            return AskOutcome::answered(turn);
        };
        // The lane is ignored, so background work of every lane shares one queue and runs in the
        // order it was posted.
        deps.background = [this](AskSessionService::Lane, std::function<void()> work) {
            background.push_back(std::move(work));
        };
        // Delayed work is dropped, so nothing here may depend on a timer firing.
        deps.after = [](std::chrono::nanoseconds, std::function<void()>) {};
        service = std::make_unique<AskSessionService>(std::move(deps));
        return *service;
    }

    // Runs queued work until both queues are empty, main queue first. Each item is taken off
    // before it runs, because it may post more work to either queue. Work that keeps posting
    // itself would never let this return.
    void settle()
    {
        while (!mainQueue.empty() || !background.empty()) {
            auto& queue = !mainQueue.empty() ? mainQueue : background;
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
    // The running job changed: what the pipeline's activity tells its observers.
    void runningJob(std::optional<std::string> headline)
    {
        running = std::move(headline);
        // Iterates over a copy, since a handler may add or remove an observer, and erasing the
        // current entry would break the loop.
        auto current = observers;
        for (auto& [token, changed] : current) changed();
        settle();
    }

    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    ManualClock clock{test::utc(2025, 3, 12, 14)};
    LanguageModelHost host{[](LanguageModelKind kind) {
        return std::make_shared<test::ScriptedEngine>(std::string(toString(kind)));
    }};
    std::deque<std::function<void()>> mainQueue;
    std::deque<std::function<void()>> background;
    std::optional<std::string> running;
    std::map<int, std::function<void()>> observers;
    int lastToken = 0;
    std::vector<double> paces;
    // Declared last so that it is destroyed first, before the queues, observers and host that its
    // dependencies refer to.
    std::unique_ptr<AskSessionService> service;
};

TEST_F(AskSessionServiceTest, AnswersOnItsOwnAndLearnsThePaceOnlyOfACleanAnswer)
{
    auto& ask = make();
    ask.refreshAvailability();
    settle();
    ASSERT_EQ(ask.availability(), AskAvailability::ready());

    const auto first = ask.newSession(clock.now());
    ASSERT_TRUE(ask.ask("How did it go?", first, clock.now()));
    settle();
    ASSERT_TRUE(ask.session(first));
    EXPECT_EQ(ask.session(first)->state.kind, AskSessionState::Kind::answered);
    EXPECT_EQ(paces.size(), 1u);

    // A job that shared the model while the answer ran makes its time no measure of the model.
    const auto second = ask.newSession(clock.now());
    // Set directly and not through runningJob(), so no observer hears of it; the service can learn
    // of the job just by reading the headline.
    running = "Reviewing the transcript";
    ASSERT_TRUE(ask.ask("And then?", second, clock.now()));
    settle();
    EXPECT_EQ(ask.session(second)->state.kind, AskSessionState::Kind::answered);
    // Still the one pace from the first question: the second was answered, but its time was not
    // recorded.
    EXPECT_EQ(paces.size(), 1u);
}

TEST_F(AskSessionServiceTest, FollowsTheRunningJobThroughItsObserverAndLetsGoOfIt)
{
    auto& ask = make();
    ask.trackActivity(ask.activityChangeHandler());
    ASSERT_EQ(observers.size(), 1u);

    // A change that keeps the same job is no change; a new job makes Ask busy.
    runningJob(std::nullopt);
    // Nobody has called refreshAvailability() and the headline was empty before, so the state
    // stays at its starting value.
    EXPECT_EQ(ask.availability(), AskAvailability::checking());
    runningJob("Summarising");
    EXPECT_EQ(ask.availability(), AskAvailability::busy("Summarising"));
    runningJob(std::nullopt);
    // The end of the job leads to ready by itself, through the observer and the work that settle()
    // runs.
    EXPECT_EQ(ask.availability(), AskAvailability::ready());
    // One observer at a time, and none once the service is gone.
    EXPECT_EQ(observers.size(), 1u);
    // The map belongs to the fixture and outlives the service, so it can show that the destructor
    // removed its observer.
    service.reset();
    EXPECT_TRUE(observers.empty());
}

} // namespace
} // namespace vellumo
