/*
 * Tests the base layer: ISO 8601 times, JSON, file access, the serial executor, background work,
 * the exit deadline and the sweep of stale temporary files. Files and threads are real, and a
 * fault is injected only where a read has to fail. The threaded tests fix their order with
 * promises and futures, and keep short delays for where time itself is tested. Objects whose
 * destruction matters live in an inner block, so what their tasks write to is declared outside it
 * or shared with them.
 */
#include "foundation/BackgroundWork.h"
#include "foundation/ExitDeadline.h"
#include "foundation/FileSystem.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/SerialExecutor.h"
#include "foundation/StaleTemporaries.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace vellumo;
using vellumo::test::TempDir;

namespace {

// Cuts towards zero: 1741788309.250 gives 1741788309. A fraction before 1970 would be cut upwards,
// -0.5 s to 0, so the negative times used here are whole seconds.
long long secondsOf(SystemTime t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

} // namespace

TEST(Iso8601, ParsesTheInternetDateTimeForms)
{
    struct Case {
        const char* text;
        bool fractionAllowed;
        // Empty where the text must be refused. An offset is taken off to reach UTC, so
        // 15:05:09+01:00 and 09:35:09-04:30 both mean 14:05:09Z and share one value.
        std::optional<long long> seconds;
    } cases[] = {
        {"2025-03-12T14:05:09Z", false, 1741788309},
        {"2025-03-12T15:05:09+01:00", false, 1741788309},
        {"2025-03-12T09:35:09-04:30", false, 1741788309},
        {"1970-01-01T00:00:00Z", false, 0},
        {"1969-12-31T23:59:59Z", false, -1},
        {"2024-02-29T00:00:00Z", false, 1709164800},
        {"2025-03-12T14:05:09.250Z", false, std::nullopt}, // fractions refused by default
        {"2025-03-12T14:05:09.250Z", true, 1741788309},
        {"2023-02-29T00:00:00Z", false, std::nullopt}, // not a leap year
        {"2025-13-01T00:00:00Z", false, std::nullopt},
        {"2025-03-12 14:05:09Z", false, std::nullopt},
        {"2025-03-12T14:05:09", false, std::nullopt}, // no zone
        {"2025-03-12T14:05:09Zjunk", false, std::nullopt},
        {"2025-03-12T14:05:09+0100", false, std::nullopt},
        {"", false, std::nullopt},
        // Only dates the 64-bit nanosecond clock can hold (1677-09-21 to 2262-04-11).
        {"1678-01-01T00:00:00Z", false, -9214560000},
        {"2262-04-10T00:00:00Z", false, 9223200000},
        {"2262-12-31T00:00:00Z", false, std::nullopt},
        {"9999-12-31T23:59:59Z", false, std::nullopt},
        {"1600-01-01T00:00:00Z", false, std::nullopt},
        {"0000-01-01T00:00:00+23:59", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = Iso8601::parse(c.text, c.fractionAllowed);
        // Has to end the test on a mismatch, because *c.seconds is read below whenever the parse
        // succeeded.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(secondsOf(*parsed), *c.seconds) << c.text;
        }
    }
}

TEST(Iso8601, FormatsUtcAndRoundTrips)
{
    // Carries 250 ms, which format cuts off and formatWithMilliseconds keeps.
    SystemTime t{std::chrono::milliseconds(1741788309250)};
    EXPECT_EQ(Iso8601::format(t), "2025-03-12T14:05:09Z");
    EXPECT_EQ(Iso8601::formatWithMilliseconds(t), "2025-03-12T14:05:09.250Z");
    EXPECT_EQ(Iso8601::format(SystemTime{std::chrono::seconds(-1)}), "1969-12-31T23:59:59Z");
    // The epoch, the leap day 2000-02-29, the last second of 2099 and the first of 1969.
    for (long long s : {0LL, 951782400LL, 4102444799LL, -86400LL * 365})
        EXPECT_EQ(secondsOf(*Iso8601::parse(Iso8601::format(SystemTime{std::chrono::seconds(s)}))), s);
}

TEST(Json, ExactIntegersOnly)
{
    EXPECT_EQ(exactInteger(Json(42)), 42);
    EXPECT_EQ(exactInteger(Json(-7)), -7);
    // A whole number written as a float is accepted, but 412.5 is not rounded and neither text nor
    // true is converted. The last value, 2^64 - 1, is refused instead of wrapping round to -1.
    EXPECT_EQ(exactInteger(Json(412.0)), 412);
    EXPECT_EQ(exactInteger(Json(412.5)), std::nullopt);
    EXPECT_EQ(exactInteger(Json("412")), std::nullopt);
    EXPECT_EQ(exactInteger(Json(true)), std::nullopt);
    EXPECT_EQ(exactInteger(Json(18446744073709551615ULL)), std::nullopt);
}

TEST(Json, ParsesWithoutThrowingAndWritesSortedKeys)
{
    EXPECT_FALSE(parseJson("{not json").has_value());
    EXPECT_FALSE(parseJson("").has_value());
    // Keys are out of order at both depths, so sorting the outer object alone would not pass.
    auto v = parseJson(R"({"b":1,"a":{"d":2,"c":3}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(compactJson(*v), R"({"a":{"c":3,"d":2},"b":1})");
    EXPECT_EQ(prettyJson(Json{{"z", "é"}, {"a", 1}}), "{\n  \"a\": 1,\n  \"z\": \"é\"\n}");
    // Broken UTF-8 in a value must not make a write fail.
    EXPECT_NO_THROW(prettyJson(Json{{"t", std::string("a\xff")}}));
}

TEST(Json, NestingBeyondAnyOfOurFilesIsRefused)
{
    // For example, nested(3, '[', ']') gives [[[]]].
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    // 64 levels are the most that is accepted.
    EXPECT_TRUE(parseJson(nested(64, '[', ']')).has_value());
    EXPECT_FALSE(parseJson(nested(65, '[', ']')).has_value());
    // Depth far past the limit must come back as an ordinary refusal, not bring the process down.
    EXPECT_FALSE(parseJson(nested(100000, '[', ']')).has_value());
    // Builds {"a":{"a": ... 1 ... }}, since depth reached through object values counts like depth
    // through arrays.
    std::string objects;
    for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
    objects += "1" + std::string(10000, '}');
    EXPECT_FALSE(parseJson(objects).has_value());
    // Brackets inside text are not nesting.
    EXPECT_TRUE(parseJson("{\"t\":\"" + nested(1000, '{', ']') + "\\\"[[\"}").has_value());
}

TEST(FileSystem, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries)
{
    TempDir dir;
    auto file = dir / "state.json";
    // The call returns an error code, so false means the write succeeded.
    ASSERT_FALSE(writeFileAtomically(file, "first"));
    ASSERT_FALSE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readFile(file).contents, "second");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The iterator also lists hidden names, so a temporary file left beside the target would make
    // this 2.
    EXPECT_EQ(entries, 1);
}

TEST(FileSystem, FailedAtomicWriteKeepsTheOldFile)
{
    TempDir dir;
    auto sub = dir / "locked";
    std::filesystem::create_directories(sub);
    ASSERT_FALSE(writeFileAtomically(sub / "f", "old"));
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    // Replacing a file needs the write permission of its folder. Read and search stay, so that the
    // old contents can still be checked.
    std::filesystem::permissions(sub, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_TRUE(writeFileAtomically(sub / "f", "new"));
    EXPECT_EQ(readFile(sub / "f").contents, "old");
}

TEST(FileSystem, ReadDistinguishesMissingFromUnreadable)
{
    TempDir dir;
    auto missing = readFile(dir / "nope");
    EXPECT_TRUE(missing.missing());
    // A folder exists but cannot be read as a file, so it is an error without being missing. A
    // caller that starts afresh on a missing file must not do so here.
    auto folder = readFile(dir.path());
    EXPECT_FALSE(folder.ok());
    EXPECT_FALSE(folder.missing());

    vellumo::test::FaultyFileSystem faulty;
    faulty.failOperation("readFile", "x.json");
    // The file is really there and is written before the override starts, so the injected fault is
    // the one reason for the read to fail.
    vellumo::test::writeText(dir / "x.json", "{}");
    // Declared after faulty, so the override ends before the object it points to goes.
    FileSystem::Override use(faulty);
    auto r = readFile(dir / "x.json");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.missing());
}

TEST(FileSystem, ReadsOnlyRegularFilesWithinTheLimit)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Reading this to its end would never finish. The link is followed, and its target is refused
    // for not being a regular file.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    vellumo::test::writeText(dir / "big", std::string(2000, 'x'));
    std::filesystem::create_symlink(dir / "big", dir / "link");

    // A FIFO with no writer would block a plain open for ever.
    auto fifo = readFile(dir / "fifo");
    EXPECT_EQ(fifo.error, std::errc::invalid_argument);
    auto zero = readFile(dir / "zero");
    EXPECT_FALSE(zero.ok());
    EXPECT_FALSE(zero.missing());
    EXPECT_TRUE(zero.contents.empty());

    auto& fs = FileSystem::current();
    // A file one byte over the limit is refused whole, with no shortened contents; a size equal to
    // the limit still passes.
    EXPECT_EQ(fs.readFile(dir / "big", 1999).error, std::errc::file_too_large);
    EXPECT_TRUE(fs.readFile(dir / "big", 1999).contents.empty());
    EXPECT_EQ(fs.readFile(dir / "big", 2000).contents.size(), 2000u);
    // A link to a regular file is read like the file.
    EXPECT_EQ(readFile(dir / "link").contents.size(), 2000u);
}

TEST(FileSystem, CreateDirectoryReportsAnExistingFolder)
{
    TempDir dir;
    EXPECT_FALSE(FileSystem::current().createDirectory(dir / "a"));
    // An existing folder is an error here, where std::filesystem::create_directory would just
    // return false. A caller can thus tell that it made the folder itself.
    EXPECT_EQ(FileSystem::current().createDirectory(dir / "a"), std::errc::file_exists);
}

TEST(SerialExecutor, RunsWorkInOrderOneAtATime)
{
    SerialExecutor executor("app.vellumo.test");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                executor.post([&, t, i] {
                    // A count other than 0 on entry means that another item is still running.
                    if (running.fetch_add(1) != 0) overlapped = true;
                    // The vector has no lock and relies on the executor running one item at a
                    // time. 2005 stands for item 5 of caller 2, which works as long as a caller
                    // posts fewer than 1000 items.
                    seen.push_back(t * 1000 + i);
                    running.fetch_sub(1);
                });
        });
    }
    // The callers must be done posting before the drain, or it could return with items still to
    // come.
    for (auto& c : callers) c.join();
    executor.drain();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 400u);
    // Each caller's own items stay in the order it posted them.
    for (int t = 0; t < 4; ++t) {
        // Starts below 0 so that each caller's item 0 passes the comparison.
        int last = -1;
        for (int v : seen)
            if (v / 1000 == t) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
    }
}

TEST(SerialExecutor, DelayedWorkRunsInDeadlineOrderAndIsDroppedAtDestruction)
{
    std::promise<void> lastRan;
    std::vector<int> seen;
    auto dropped = std::make_shared<bool>(false);
    {
        SerialExecutor executor("app.vellumo.test");
        // Posted with the latest deadline first, so running in the order of posting would give 3,
        // 2, 1.
        executor.postAfter(std::chrono::milliseconds(60), [&] {
            seen.push_back(3);
            lastRan.set_value();
        });
        executor.postAfter(std::chrono::milliseconds(20), [&] { seen.push_back(2); });
        executor.post([&] { seen.push_back(1); });
        // Still an hour away when the block ends: the destructor must neither wait for it nor run
        // it early.
        executor.postAfter(std::chrono::hours(1), [dropped] { *dropped = true; });
        lastRan.get_future().wait();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(*dropped);
}

TEST(SerialExecutor, HandsBackResultsAndErrors)
{
    SerialExecutor executor("app.vellumo.test");
    EXPECT_EQ(executor.sync([] { return 6 * 7; }), 42);
    // isCurrent is true inside a task and false on the test's own thread, as the next line shows.
    EXPECT_TRUE(executor.sync([&] { return executor.isCurrent(); }));
    EXPECT_FALSE(executor.isCurrent());
    // The exception is kept in the future and comes out at get, not on the executor's thread.
    auto failing = executor.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

// Waiting for every piece lets each finish its work: none is asked to stop (a piece that would
// stop early when asked notices within its grace period, and says so).
TEST(BackgroundWork, WaitingForAllDoesNotAskThePiecesToStop)
{
    BackgroundWork work;
    std::promise<void> running;
    auto isRunning = running.get_future();
    auto piece = work.start([&running](std::stop_token stop) {
        running.set_value();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is never true, so the wait ends after 300 ms or earlier on a stop, and the
        // return value tells which.
        wake.wait_for(lock, stop, std::chrono::milliseconds(300), [] { return false; });
        return stop.stop_requested();
    });
    // Makes sure that the piece has begun, so the wait below meets running work.
    isRunning.wait();
    work.waitForAll();
    EXPECT_FALSE(piece.get()) << "the piece was asked to stop";
}

// A bounded wait joins what ended, names what did not, and asks nothing to stop; what overran
// stays owned, so the owner's going still stops and joins it.
TEST(BackgroundWork, ABoundedWaitNamesThePiecesStillRunningAndKeepsThem)
{
    // With no pieces there is nothing to name, even with no time to wait.
    EXPECT_TRUE(BackgroundWork().waitForAll(std::chrono::milliseconds(0)).empty());

    // Kept outside the block because the second future is read after the owner has gone.
    std::future<bool> stuckSawStop;
    std::future<bool> patientSawStop;
    {
        BackgroundWork work;
        // Declared after work and so destroyed before it. If an ASSERT leaves the block early, the
        // broken promise frees the stuck piece and the owner can still join it.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto quick = work.start([](std::stop_token) { return 1; }, "quick");
        // Ends before the bounded wait begins, so its label must not be among the overruns.
        ASSERT_EQ(quick.get(), 1);
        stuckSawStop = work.start(
            [released](std::stop_token stop) {
                // Pays no heed to the stop token until it is released, then tells whether a stop
                // was asked for in the meantime.
                released.wait();
                return stop.stop_requested();
            },
            "stuck fetch");
        patientSawStop = work.start(
            [](std::stop_token stop) {
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                // With no time limit and a predicate that is never true, only a stop request ends
                // this wait.
                wake.wait(lock, stop, [] { return false; });
                return stop.stop_requested();
            },
            "patient");

        const auto overruns = work.waitForAll(std::chrono::milliseconds(50));
        // The overruns come in the order in which the pieces were started.
        ASSERT_EQ(overruns.size(), 2u);
        EXPECT_EQ(overruns[0].label, "stuck fetch");
        EXPECT_EQ(overruns[1].label, "patient");
        EXPECT_GE(overruns[0].running, std::chrono::milliseconds(50));

        // Must come before the end of the block, where the owner waits for a piece that a stop
        // alone does not wake.
        release.set_value();
        EXPECT_FALSE(stuckSawStop.get()) << "a bounded wait asked a piece to stop";
        // Only the piece that waits for a stop is left.
        const auto left = work.waitForAll(std::chrono::milliseconds(50));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].label, "patient");
    }
    // No waiting is allowed: the result must be there already, because the owner's destructor
    // joined the piece.
    ASSERT_EQ(patientSawStop.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the owner went without joining an overrun piece";
    EXPECT_TRUE(patientSawStop.get());
}

TEST(ExitDeadline, RunsTheExpiryOnceTheLimitPassesUnlessDisarmedFirst)
{
    // Declared before the deadline, so it is still there for an expiry that runs while the
    // deadline exists.
    std::promise<void> expired;
    auto fired = expired.get_future();
    ExitDeadline deadline;
    EXPECT_FALSE(deadline.isArmed());
    deadline.arm(std::chrono::milliseconds(20), 0, [&expired] { expired.set_value(); });
    EXPECT_TRUE(deadline.isArmed());
    // The first deadline stands.
    deadline.arm(std::chrono::hours(1), 0, [] { ADD_FAILURE() << "a second arm replaced the first"; });
    // Generous limit: a guard against a hang, not a measure of speed.
    EXPECT_EQ(fired.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // Going away disarms at once, long before the limit.
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        ExitDeadline distant;
        distant.arm(std::chrono::hours(1), 0, [calls] { ++*calls; });
    }
    // Destruction must neither run the expiry nor wait out the hour.
    EXPECT_EQ(*calls, 0);
}

// The default expiry ends the process with the given status while every other thread is stuck.
TEST(ExitDeadlineDeathTest, EndsAStuckProcessWithTheGivenStatus)
{
    // This style runs the test binary afresh for the child, so the child does not inherit a fork
    // of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExitDeadline deadline;
            deadline.arm(std::chrono::milliseconds(10), 3);
            std::promise<void> never;
            never.get_future().wait();
        },
        ::testing::ExitedWithCode(3), "");
}

// The owner of an executor may go away inside one of the executor's own tasks (the last
// reference to an actor released by its own work). The thread must then finish the queue
// without touching the destroyed object; under ASan a use of freed state fails this test.
TEST(SerialExecutor, CanBeDestroyedFromInsideItsOwnTask)
{
    auto executor = std::make_unique<SerialExecutor>("app.vellumo.test");
    // Holds the first task until the other two are queued, so the executor is destroyed with work
    // still waiting.
    std::promise<void> queued;
    std::vector<int> seen;
    auto destroyedInside = std::make_shared<std::atomic<bool>>(false);
    executor->post([&, destroyedInside] {
        queued.get_future().wait();
        seen.push_back(1);
        executor.reset();
        *destroyedInside = true;
    });
    executor->post([&] { seen.push_back(2); });
    // Shared with the task, so the promise outlives set_value even if the test's thread wakes
    // first.
    auto last = std::make_shared<std::promise<void>>();
    auto lastRan = last->get_future();
    executor->post([&, last] {
        seen.push_back(3);
        last->set_value();
    });
    queued.set_value();
    lastRan.wait();
    EXPECT_TRUE(*destroyedInside);
    EXPECT_EQ(executor, nullptr);
    // Items that were already due still run after the executor is gone, unlike the delayed item
    // dropped in the earlier test.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    // Many in a row: each thread is handed off and joined, none is left behind to fail.
    for (int i = 0; i < 20; ++i) {
        auto inner = std::make_unique<SerialExecutor>("app.vellumo.test");
        std::promise<void> done;
        auto finished = done.get_future();
        // Taken before the move below, because inner is empty once the task's captures are built.
        auto* raw = inner.get();
        // The task owns the executor it runs on. The shared_ptr around the unique_ptr keeps the
        // closure copyable.
        raw->post([owned = std::make_shared<std::unique_ptr<SerialExecutor>>(std::move(inner)), &done] {
            owned->reset();
            done.set_value();
        });
        finished.wait();
    }
}

// Background work belongs to its owner: going away asks every running piece to stop and
// waits for it, so nothing the owner held is used afterwards. Results and errors come back
// through the futures, also from pieces that ended long before.
TEST(BackgroundWork, TheOwnerStopsAndWaitsForRunningWork)
{
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    std::future<int> stopped;
    std::future<int> early;
    std::future<int> failing;
    {
        BackgroundWork work;
        early = work.start([](std::stop_token) { return 7; });
        ASSERT_EQ(early.get(), 7);
        // The error is not read until the owner is gone, which shows that the future keeps it.
        failing = work.start([](std::stop_token) -> int { throw std::runtime_error("boom"); });
        std::promise<void> running;
        auto isRunning = running.get_future();
        stopped = work.start([&running, sawStop](std::stop_token stop) {
            running.set_value();
            int rounds = 0;
            // Ends on a stop request alone, so leaving the block would hang if the destructor
            // joined without asking.
            while (!stop.stop_requested()) {
                ++rounds;
                std::this_thread::yield();
            }
            *sawStop = true;
            return rounds;
        });
        isRunning.wait();
    }
    EXPECT_TRUE(*sawStop);
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The number of rounds depends on timing; what matters is that a value came back.
    EXPECT_GE(stopped.get(), 0);
    EXPECT_THROW(failing.get(), std::runtime_error);
}

// What a crash between creating and renaming a temporary file leaves: old files of our naming go,
// anything else (young ones, other names, links, folders) stays.
TEST(StaleTemporaries, SweepsOnlyOldFilesOfOurOwnNaming)
{
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    // File times use a clock of their own, so the age is set from that clock and not from now.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    struct Entry {
        const char* name;
        enum { file, folder, link } kind;
        // Says whether the modification time is set back by an hour; the next field says whether
        // the sweep should take the entry.
        bool aged;
        bool removed;
    };
    const std::vector<Entry> entries = {
        {".meta.json.tmp-a1B2c3", Entry::file, true, true},
        {".settings.json.tmp-ZZZZZZ", Entry::file, true, true},
        {".transcript.json.tmp-x9y8z7", Entry::file, false, false}, // a write may be under way
        {"meta.json.tmp-a1B2c3", Entry::file, true, false},           // not hidden: not ours
        {".meta.json.tmp-a1B2c", Entry::file, true, false},           // five characters
        {".meta.json.tmp-a1B2c!", Entry::file, true, false},
        {".tmp-a1B2c3", Entry::file, true, false},                   // no file name
        {".notes.tmp-abcdef.txt", Entry::file, true, false},
        {".linked.json.tmp-abcdef", Entry::link, true, false},
        {".folder.json.tmp-abcdef", Entry::folder, true, false},
        {"meta.json", Entry::file, true, false},
    };
    const auto target = dir.path() / "outside";
    test::writeText(target, "kept");
    for (const auto& e : entries) {
        const auto path = dir.path() / e.name;
        if (e.kind == Entry::file) test::writeText(path, "partial");
        if (e.kind == Entry::folder) std::filesystem::create_directory(path);
        if (e.kind == Entry::link) std::filesystem::create_symlink(target, path);
        // last_write_time follows links, so a link is left out here and its target is aged further
        // down instead.
        if (e.aged && e.kind != Entry::link) std::filesystem::last_write_time(path, old);
    }
    // Now the link leads to an old file, and a sweep that judged it by its target's age would take
    // it.
    std::filesystem::last_write_time(target, old);

    EXPECT_EQ(StaleTemporaries::sweep(dir.path(), now), 2u);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        std::error_code error;
        // symlink_status looks at the link itself; exists on the plain path would follow it and
        // report on the target.
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(dir.path() / e.name, error)), e.removed);
    }
    EXPECT_TRUE(std::filesystem::exists(target));
    // A folder that does not exist counts as nothing to sweep, not as an error.
    EXPECT_EQ(StaleTemporaries::sweep(dir.path() / "missing", now), 0u);
}
