#include "search/SemanticIndexCoordinator.h"

#include "search/ModelUnavailable.h"
#include "SessionFolders.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using test::LogCapture;
using test::SessionFolders;

namespace {

// The operations capture this and read the fields when called, so a test can change a flag between
// wakes. The coordinator is declared last: it is built after the fields its callbacks use and
// destroyed before them.
struct IndexRig {
    IndexRig()
        : coordinator(SemanticIndexCoordinator::Operations{
              [this](const std::filesystem::path& folder) -> std::int64_t {
                  // Noted before the hook and the failure, so indexed counts attempts, including
                  // those that throw.
                  indexed.push_back(folder.filename().string());
                  if (duringIndex) duringIndex(folder);
                  // Throws before the manifest is written, which leaves the session still in need
                  // of indexing.
                  if (failWith) std::rethrow_exception(failWith);
                  test::writeText(folder / "embeddings.json", "{}");
                  // The chunk count that the success log line is expected to show.
                  return 4;
              },
              [this] { return onMains; }, [this] { return gateApplies; }, [this] { return enabled; },
              [this] { return idle; }, [] { return true; }, [this] { ++idleRuns; }})
    {
        // Keeps each published list, so back() is the latest state, even from inside a running
        // pass.
        coordinator.setActivityHandler([this](const std::vector<SessionActivity>& list) { lists.push_back(list); });
    }
    SessionFolders sessions;
    std::vector<std::string> indexed;
    std::function<void(const std::filesystem::path&)> duringIndex;
    // Null means that indexing succeeds.
    std::exception_ptr failWith;
    bool onMains = true, gateApplies = false, enabled = true, idle = true;
    int idleRuns = 0;
    std::vector<std::vector<SessionActivity>> lists;
    SemanticIndexCoordinator coordinator;
};

} // namespace

TEST(SemanticIndexCoordinator, GatesDecideWhetherStaleSessionsAreIndexed)
{
    IndexRig rig;
    // Added out of order on purpose, to show that the pass sorts by folder name.
    for (const char* name : {"2026.03.05-1200", "2026.03.05-0900", "2026.03.05-1000"}) rig.sessions.add(name, 2);
    rig.enabled = false;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_TRUE(rig.indexed.empty());
    EXPECT_TRUE(rig.lists.back().empty());
    // With indexing switched off nothing is listed as waiting, yet the idle operation still runs.
    EXPECT_EQ(rig.idleRuns, 1);

    rig.enabled = true;
    rig.onMains = false;
    rig.gateApplies = true;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_TRUE(rig.indexed.empty());
    ASSERT_EQ(rig.lists.back().size(), 3u);
    EXPECT_TRUE(rig.lists.back()[0].stage.is<SessionActivity::Stage::WaitingForPower>());
    // Sessions held back for power are unfinished work, so the idle operation is not called again
    // and the count stays at 1.
    EXPECT_EQ(rig.idleRuns, 1);

    rig.onMains = true;
    // Runs while the first session is being indexed, when the other two should be queued at 1 and
    // 2. A failed ASSERT_EQ leaves only this hook, not the whole test.
    rig.duringIndex = [&](const std::filesystem::path&) {
        if (rig.indexed.size() == 1) {
            const auto& shown = rig.lists.back();
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_TRUE(shown[0].stage.is<SessionActivity::Stage::Indexing>());
            EXPECT_EQ(shown[1].stage, SessionActivity::Stage::queued(1));
            EXPECT_EQ(shown[2].stage, SessionActivity::Stage::queued(2));
        }
    };
    LogCapture log;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_EQ(rig.indexed, (std::vector<std::string>{"2026.03.05-0900", "2026.03.05-1000", "2026.03.05-1200"}));
    EXPECT_TRUE(test::anyStartsWith(log, "indexed 4 chunks in "));
    EXPECT_EQ(rig.idleRuns, 2);
    EXPECT_TRUE(SemanticIndexCoordinator::pendingFolders(rig.sessions.root()).empty());
}

// After two failures and a success, one more failure must not give the session up.
TEST(SemanticIndexCoordinator, ASuccessClearsTheFailureCount)
{
    IndexRig rig;
    auto folder = rig.sessions.add("2026.03.05-0900", 2);
    // The marker's text is the number of failed attempts so far; one more would reach the limit of
    // three.
    SessionFolders::touch(folder, "index.failed", "2");
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_FALSE(SessionFolders::has(folder, "index.failed"));

    // The transcript changes afterwards and the next attempt fails: the count starts again.
    std::filesystem::last_write_time(folder / "embeddings.json",
                                     std::filesystem::last_write_time(folder / "transcript.json") - std::chrono::seconds(1));
    rig.failWith = std::make_exception_ptr(std::runtime_error("disk full"));
    rig.coordinator.wake(rig.sessions.root());
    // A count of 1 shows that the success removed the old marker. Had the 2 survived, this failure
    // would have made it 3 and ended the retries.
    EXPECT_EQ(SemanticIndexCoordinator::failedAttempts(folder), 1);
    EXPECT_EQ(SemanticIndexCoordinator::pendingFolders(rig.sessions.root()).size(), 1u) << "still retried";
}

TEST(SemanticIndexCoordinator, FailuresAreCountedUntilTheSessionIsGivenUp)
{
    IndexRig rig;
    auto folder = rig.sessions.add("2026.03.05-0900", 2);
    rig.failWith = std::make_exception_ptr(std::runtime_error("disk full"));
    SessionFolders::touch(folder, "index.failed", "2");
    LogCapture log;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_EQ(test::readText(folder / "index.failed"), "3");
    // The log names the type of the exception and leaves out its message.
    EXPECT_EQ(test::countOf(log, "semantic index failed (attempt 3 of 3): runtime_error"), 1u);
    // The folder still has no manifest, but three failures take it off the pending list.
    EXPECT_TRUE(SemanticIndexCoordinator::pendingFolders(rig.sessions.root()).empty());

    // Whitespace around the number is ignored, text that is no number gives an empty optional, and
    // a negative number comes back unchanged.
    struct Case {
        const char* text;
        std::optional<std::int64_t> attempts;
    } cases[] = {{"3\n", 3}, {" 2 ", 2}, {"two", std::nullopt}, {"", std::nullopt}, {"-1", -1}};
    for (const auto& c : cases) {
        SessionFolders::touch(folder, "index.failed", c.text);
        EXPECT_EQ(SemanticIndexCoordinator::failedAttempts(folder), c.attempts) << c.text;
    }
}

TEST(SemanticIndexCoordinator, WakesDuringAPassCauseOneMorePassAndCancelKeepsASessionOut)
{
    IndexRig rig;
    auto first = rig.sessions.add("2026.03.05-0900", 2);
    auto second = rig.sessions.add("2026.03.05-1000", 2);
    std::filesystem::path added;
    // Acts only during the first session's turn. The second is cancelled before its turn comes,
    // and a third appears after the pass has begun.
    rig.duringIndex = [&](const std::filesystem::path& folder) {
        if (folder != first) return;
        rig.coordinator.cancel(second);
        added = rig.sessions.add("2026.03.05-1100", 2);
        // These wakes arrive inside a running pass. They neither start a nested one nor add up:
        // both together lead to a single further pass, which picks up the new folder.
        rig.coordinator.wake(rig.sessions.root());
        rig.coordinator.wake(rig.sessions.root());
    };
    LogCapture log;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_EQ(rig.indexed, (std::vector<std::string>{"2026.03.05-0900", "2026.03.05-1100"}));
    EXPECT_EQ(rig.idleRuns, 2) << "the first pass and exactly one more";
    EXPECT_TRUE(SessionFolders::has(second, "index.cancelled"));
    EXPECT_EQ(test::countOf(log, "semantic index cancelled"), 1u);

    // Clearing the marker makes the cancelled session eligible again, so the next wake indexes it.
    SemanticIndexCoordinator::removeFailureMarker(second);
    rig.duringIndex = nullptr;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_EQ(rig.indexed.back(), "2026.03.05-1000");
}

TEST(SemanticIndexCoordinator, AnUnavailableModelStopsThePassWithoutCountingFailures)
{
    IndexRig rig;
    auto a = rig.sessions.add("2026.03.05-0900", 2);
    rig.sessions.add("2026.03.05-1000", 2);
    // ModelUnavailable wraps the underlying cause. Its type separates a missing model, which would
    // stop every session, from a fault in one session.
    rig.failWith = std::make_exception_ptr(ModelUnavailable(std::make_exception_ptr(std::runtime_error("no weights"))));
    rig.coordinator.wake(rig.sessions.root());
    // The second session is not tried, and the first gets no failure marker, so an outage uses up
    // none of its three attempts.
    EXPECT_EQ(rig.indexed.size(), 1u);
    EXPECT_FALSE(SessionFolders::has(a, "index.failed"));
    EXPECT_TRUE(rig.lists.back().empty());
    EXPECT_EQ(rig.idleRuns, 1);

    rig.failWith = nullptr;
    // The model check comes before indexing, and even a plain exception from it counts as
    // unavailable. The attempt count therefore stays at 1, although indexing itself would now
    // succeed.
    rig.coordinator.setEnsureModels([](const std::vector<ModelKey>&) { throw std::runtime_error("offline"); });
    LogCapture log;
    rig.coordinator.wake(rig.sessions.root());
    EXPECT_TRUE(test::anyStartsWith(log, "semantic index unavailable: "));
    EXPECT_EQ(rig.indexed.size(), 1u);
}
