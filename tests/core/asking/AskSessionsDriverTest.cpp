/*
 * Drives AskSessionsDriver with its real background work, a scripted model and a history folder on
 * disk. Asking a question queues it; the driver borrows the model, takes two scripted replies for
 * a question, the plan and then the answer, and later gives the model back. The tests count
 * borrows and releases, hold generation at a gate to freeze the queue at a known point, and open a
 * second history store to see what reached the disk. Callbacks can arrive off the test's thread,
 * so the counters change under a mutex.
 */
#include "AskTestSupport.h"

#include "../language/ScriptedEngine.h"

#include "asking/AskSessionsDriver.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// A driver over a fixed context and records, a scripted model lent out and given back,
// and a history folder of its own.
struct AskSessionsDriverTest : ::testing::Test {
    TempDir dir;
    SystemTime clock = utc(2025, 3, 12, 14);
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::mutex mutex;
    std::condition_variable changed;
    // completions counts notifications that show an answered or failed session, not distinct
    // sessions, and none of the three is reset during a test.
    int borrows = 0, releases = 0, completions = 0;
    bool borrowFails = false;
    std::unique_ptr<AskHistoryStore> history = std::make_unique<AskHistoryStore>(dir / "AskSessions");

    // With the default idle time of zero the model goes back once the queue runs dry; a longer
    // time lets a test see it being held.
    AskSessionsDriver::Services services(std::chrono::steady_clock::duration idle = std::chrono::seconds{0})
    {
        AskSessionsDriver::Services s;
        s.context = [](SystemTime) { return sampleContext(); };
        s.retrieval = [] {
            // The future is already fulfilled when returned, and the same digest comes back
            // whatever the plan asks for.
            return AskRetrieval::fromFetch([](AskPlan) {
                std::promise<AskResult> result;
                result.set_value(AskResult::Digest{{{brief("m2", "Weekly Sync"), std::nullopt}}, 1});
                return result.get_future();
            });
        };
        s.borrow = [this] {
            std::lock_guard lock(mutex);
            // Counted before the failure check, so a borrow that throws is counted too.
            ++borrows;
            if (borrowFails)
                throw std::runtime_error("weights missing");
            return std::static_pointer_cast<LanguageEngine>(engine);
        };
        s.release = [this] {
            std::lock_guard lock(mutex);
            ++releases;
        };
        s.now = [this] { return clock; };
        s.idleTimeout = idle;
        s.onSessionChanged = [this](const AskSession& session) {
            std::lock_guard lock(mutex);
            if (session.state.kind == AskSessionState::Kind::answered || session.state.kind == AskSessionState::Kind::failed)
                ++completions;
            changed.notify_all();
        };
        return s;
    }

    void waitForCompletions(int count)
    {
        std::unique_lock lock(mutex);
        // The count runs from the start of the test, so a second wait asks for 2, not 1. The
        // predicate is checked under the lock, so a completion that came before the wait is not
        // missed.
        changed.wait(lock, [&] { return completions >= count; });
    }

    std::vector<std::string> askedQuestions()
    {
        std::vector<std::string> questions;
        // Planning prompts are told from answering prompts by their system prompt. The last
        // "Question: " is the current one, and 10 is the length of that label.
        for (const Prompt& prompt : engine->prompts)
            if (prompt.system == AskPlanTask::defaultSystemPrompt())
                questions.push_back(prompt.user.substr(prompt.user.rfind("Question: ") + 10));
        return questions;
    }

    void scriptAnswers(int count)
    {
        // A question takes two replies in this order: the plan as JSON, then the answer text.
        for (int i = 0; i < count; ++i) {
            engine->replies.push_back(std::string(R"({"intent":"digest","meeting_ids":"m2"})"));
            engine->replies.push_back(std::string("It went well."));
        }
    }
};

TEST_F(AskSessionsDriverTest, AnswersEverySessionInOneQueueWithOneBorrow)
{
    scriptAnswers(2);
    // Declared before the driver, so it is destroyed after it and the generating thread never
    // waits on a dead gate.
    Gate first;
    bool held = false;
    engine->onGenerate = [&](std::stop_token) {
        // exchange() returns the old value, so just the first generation waits. That keeps A's
        // question in flight while B's is queued and A's second one is refused.
        if (!std::exchange(held, true))
            first.wait();
    };
    AskSessionsDriver driver(*history, services(), {});
    const std::string a = driver.newSession();
    const std::string b = driver.newSession();
    ASSERT_TRUE(driver.ask("first in A?", a));
    ASSERT_TRUE(driver.ask("first in B?", b));
    EXPECT_FALSE(driver.ask("second in A?", a)); // A holds its question
    first.open();
    driver.waitUntilIdle();

    EXPECT_EQ(askedQuestions(), (std::vector<std::string>{"first in A?", "first in B?"}));
    // B's question was already waiting when A's finished, so the model was kept between them even
    // with an idle time of zero.
    EXPECT_EQ(borrows, 1);
    EXPECT_EQ(releases, 1);
    for (const AskSession& session : driver.sessions()) {
        EXPECT_EQ(session.state, AskSessionState::answered());
        ASSERT_EQ(session.conversation.turns.size(), 1u);
        EXPECT_EQ(session.conversation.turns[0].answer, "It went well.");
        EXPECT_TRUE(session.hasUnseenAnswer);
    }
    driver.markSeen(a);
    // Flushed before a second store reads the folder, so that the check sees the files and not
    // this store's memory.
    history->flush();
    EXPECT_EQ(AskHistoryStore(dir / "AskSessions").load(clock).size(), 2u);

    // A later question borrows the model again and gives it back again.
    scriptAnswers(1);
    ASSERT_TRUE(driver.ask("again in A?", a));
    driver.waitUntilIdle();
    EXPECT_EQ(borrows, 2);
    EXPECT_EQ(releases, 2);
    history->flush();
    std::vector<AskSession> stored = AskHistoryStore(dir / "AskSessions").load(clock);
    // Looked up by id, so the test does not depend on the order in which sessions are loaded.
    auto storedA = std::find_if(stored.begin(), stored.end(), [&](const AskSession& s) { return s.id == a; });
    ASSERT_NE(storedA, stored.end());
    EXPECT_EQ(storedA->conversation.turns.size(), 2u);
}

TEST_F(AskSessionsDriverTest, AModelThatDoesNotLoadFailsTheQuestion)
{
    borrowFails = true;
    AskSessionsDriver driver(*history, services(), {});
    const std::string a = driver.newSession();
    ASSERT_TRUE(driver.ask("anything?", a));
    driver.waitUntilIdle();
    // The failed state keeps the question, which is why retry() below needs just the session id.
    EXPECT_EQ(driver.sessions()[0].state, AskSessionState::failed("anything?", "The answering model couldn\u2019t be loaded."));
    // A borrow that threw lent nothing, so there is nothing to give back.
    EXPECT_EQ(releases, 0);

    borrowFails = false;
    scriptAnswers(1);
    ASSERT_TRUE(driver.retry(a));
    driver.waitUntilIdle();
    EXPECT_EQ(driver.sessions()[0].state, AskSessionState::answered());
}

TEST_F(AskSessionsDriverTest, ADeletedSessionsQuestionIsNeverAnswered)
{
    scriptAnswers(2);
    Gate first;
    engine->onGenerate = [&](std::stop_token) { first.wait(); };
    AskSessionsDriver driver(*history, services(), {});
    const std::string a = driver.newSession();
    const std::string b = driver.newSession();
    ASSERT_TRUE(driver.ask("in A?", a));
    ASSERT_TRUE(driver.ask("in B?", b));
    waitForCompletions(0);
    // A is being answered (or about to be) and cannot go; B can.
    EXPECT_TRUE(driver.remove(b));
    first.open();
    driver.waitUntilIdle();
    // Two questions' worth of replies were scripted, but B's prompt must never reach the engine.
    EXPECT_EQ(askedQuestions(), std::vector<std::string>{"in A?"});
    ASSERT_EQ(driver.sessions().size(), 1u);
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "AskSessions" / AskHistoryStore::fileName(b)));
}

TEST_F(AskSessionsDriverTest, AQuestionCutOffByAQuitComesBackFailed)
{
    std::string a;
    {
        engine->replies.push_back(std::string(R"({"intent":"digest"})"));
        std::mutex waitMutex;
        std::condition_variable_any untilStopped;
        std::atomic<bool> generating = false;
        // The variables captured here are declared before the driver, whose destructor at the end
        // of the block stops the generation while they still exist.
        engine->onGenerate = [&](std::stop_token stop) {
            generating = true;
            std::unique_lock lock(waitMutex);
            // The predicate is always false, so a stop request is the one thing that ends this
            // wait.
            untilStopped.wait(lock, stop, [] { return false; });
        };
        AskSessionsDriver driver(*history, services(), {});
        a = driver.newSession();
        ASSERT_TRUE(driver.ask("still there?", a));
        // Waits until generation has begun, so that the driver is destroyed in the middle of a
        // question and not before it starts.
        while (!generating)
            std::this_thread::yield();
    }
    // Being cut off does not lose the model: it has been given back by the time the driver is
    // gone.
    EXPECT_EQ(releases, 1);
    history->flush();
    std::vector<AskSession> loaded = AskHistoryStore(dir / "AskSessions").load(clock);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].state, AskSessionState::failed("still there?", "Vellumo quit before this question was answered."));
}

TEST_F(AskSessionsDriverTest, HoldsTheModelWhileIdleUntilTheKindChanges)
{
    scriptAnswers(2);
    AskSessionsDriver driver(*history, services(std::chrono::hours{1}), {});
    const std::string a = driver.newSession();
    ASSERT_TRUE(driver.ask("one?", a));
    waitForCompletions(1);
    // With an hour of idle time, closing the pane leaves the model borrowed; a change of kind
    // gives it back before handle() returns, and the next question borrows anew.
    driver.handle(AskBorrowEvent::paneDisappeared);
    EXPECT_EQ(releases, 0);
    driver.handle(AskBorrowEvent::modelKindChanged);
    EXPECT_EQ(releases, 1);
    ASSERT_TRUE(driver.ask("two?", a));
    waitForCompletions(2);
    EXPECT_EQ(borrows, 2);
}

TEST_F(AskSessionsDriverTest, PrunesByLastUpdate)
{
    auto aged = [this](int days, AskSessionState state) {
        // The session is made one day before its last update, so the two times differ. It is also
        // saved, so that pruning has a file to delete.
        AskSession session = AskSession::make(clock - std::chrono::days{days + 1});
        session.updatedAt = clock - std::chrono::days{days};
        session.state = std::move(state);
        history->save(session);
        return session;
    };
    AskSession old = aged(91, AskSessionState::failed("q", "m"));
    AskSession recent = aged(89, AskSessionState::failed("q", "m"));
    AskSession busy = aged(91, AskSessionState::answering("q", clock));
    AskSessionsDriver driver(*history, services(), {old, recent, busy});
    driver.prune(clock);
    std::vector<std::string> left;
    for (const AskSession& session : driver.sessions())
        left.push_back(session.id);
    // The session updated 91 days ago is gone and the one at 89 days stays. The busy one is just
    // as old as the first but is kept because it is still answering.
    EXPECT_EQ(left, (std::vector<std::string>{recent.id, busy.id}));
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "AskSessions" / AskHistoryStore::fileName(old.id)));
}

} // namespace
