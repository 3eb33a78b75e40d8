/*
 * Tests the process-wide log that passes emitted records to the installed targets on a thread
 * other than the caller's. Two targets serve as probes: one keeps what it gets, the other blocks
 * delivery until released. Because delivery runs in the background, a test flushes before it looks
 * at the records. The log is shared by all tests, so the fixture empties it after each one.
 */
#include "log/PipelineLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vellumo;

namespace {

// Keeps a copy of each record with the thread that delivered it. The lock is needed because
// write() runs on the delivery thread while the test reads from its own.
class RecordingTarget : public PipelineLogTarget {
public:
    void write(const PipelineLogRecord& record) override
    {
        std::lock_guard lock(mutex);
        records.push_back(record);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller can go through it while further records
    // arrive.
    std::vector<PipelineLogRecord> taken()
    {
        std::lock_guard lock(mutex);
        return records;
    }

    std::mutex mutex;
    std::vector<PipelineLogRecord> records;
    std::vector<std::thread::id> threads;
};

// Holds the delivery executor until released.
class GateTarget : public PipelineLogTarget {
public:
    // Announces its arrival, then waits. Waiting gives up the mutex, without which release() could
    // never take it. `open` stays true afterwards, so later records pass straight through.
    void write(const PipelineLogRecord&) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    // The predicate makes the order of events unimportant: if write() has already entered, this
    // returns at once and no wake-up is missed.
    void waitUntilEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

// Everything but the message is fixed, so tests tell records apart by their message.
PipelineLogRecord recordWith(std::string message)
{
    return PipelineLogRecord{SystemTime{std::chrono::seconds(1)}, PipelineStage::store, PipelineSeverity::info,
                             std::string("2025.03.12-1405"), std::move(message), PipelinePrivacy::safe};
}

struct PipelineLogTest : ::testing::Test {
    // Flushes first, so records still queued reach this test's targets, then installs an empty
    // list so that the next test starts without them.
    void TearDown() override
    {
        PipelineLog::flush();
        PipelineLog::install({});
    }
};

namespace errors {
// Sits inside nested namespaces so that the tests can tell whether the qualification is stripped
// from its name.
struct DiskTrouble : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace errors

} // namespace

TEST_F(PipelineLogTest, RecordsWithoutTargetsReachNobody)
{
    PipelineLog::install({});
    // No target is installed, so the record is dropped at once. It must not be kept for the target
    // installed below.
    PipelineLog::emit(recordWith("dropped before install"));
    PipelineLog::flush(); // with nothing queued

    auto target = std::make_shared<RecordingTarget>();
    PipelineLog::install({target});
    PipelineLog::emit(recordWith("kept"));
    PipelineLog::flush();
    PipelineLog::install({});
    PipelineLog::emit(recordWith("dropped after empty install"));
    PipelineLog::flush();

    auto records = target->taken();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "kept");
}

TEST_F(PipelineLogTest, FlushWaitsForEveryRecordAndTargetsGetThemInOrderOffTheCallersThread)
{
    auto first = std::make_shared<RecordingTarget>();
    auto second = std::make_shared<RecordingTarget>();
    PipelineLog::install({first, second});
    for (int i = 0; i < 2000; ++i) PipelineLog::emit(recordWith(std::to_string(i)));
    PipelineLog::flush();

    for (auto* target : {first.get(), second.get()}) {
        auto records = target->taken();
        ASSERT_EQ(records.size(), 2000u);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(records[i].message, std::to_string(i));
        // Read without the lock, which is sound because the flush has returned and nothing more is
        // being emitted.
        for (auto id : target->threads) EXPECT_NE(id, std::this_thread::get_id());
    }
}

// Only the order within one thread is fixed; records of different threads may be mixed in any way.
TEST_F(PipelineLogTest, EachThreadsRecordsKeepTheirOrder)
{
    auto target = std::make_shared<RecordingTarget>();
    PipelineLog::install({target});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) PipelineLog::emit(recordWith(std::to_string(t) + ":" + std::to_string(i)));
        });
    // Join before flushing: the flush can wait only for records that have already been emitted.
    for (auto& thread : threads) thread.join();
    PipelineLog::flush();

    auto records = target->taken();
    ASSERT_EQ(records.size(), 1200u);
    // The next number expected from each thread. A message such as "2:17" gives thread 2 and, from
    // its third character on, the number 17. The single-digit lookup works because there are four
    // threads.
    int next[4] = {0, 0, 0, 0};
    for (const auto& record : records) {
        int t = record.message[0] - '0';
        EXPECT_EQ(record.message.substr(2), std::to_string(next[t]));
        ++next[t];
    }
}

TEST_F(PipelineLogTest, EmitNeverWaitsForATargetAndQueuedRecordsKeepTheirTargets)
{
    auto gate = std::make_shared<GateTarget>();
    auto before = std::make_shared<RecordingTarget>();
    auto after = std::make_shared<RecordingTarget>();
    PipelineLog::install({gate, before});
    PipelineLog::emit(recordWith("holds the queue"));
    // Without this wait the delivery might not have reached the gate yet, and the following emits
    // would not prove that they return while a target is blocked.
    gate->waitUntilEntered();
    // The delivery executor is blocked inside the gate; emitting must still return.
    PipelineLog::emit(recordWith("queued under the first list"));
    // Swaps the targets while a record is still queued. That record keeps the list that was
    // installed when it was emitted.
    PipelineLog::install({after});
    PipelineLog::emit(recordWith("queued under the second list"));
    // Must come before the flush, which would otherwise wait for a delivery that the gate never
    // lets go on.
    gate->release();
    PipelineLog::flush();

    auto firstList = before->taken();
    // The record that held the gate and the one queued behind it. `before` comes after the gate in
    // the list, so it got both only after the release.
    ASSERT_EQ(firstList.size(), 2u);
    EXPECT_EQ(firstList[1].message, "queued under the first list");
    auto secondList = after->taken();
    ASSERT_EQ(secondList.size(), 1u);
    EXPECT_EQ(secondList[0].message, "queued under the second list");
}

TEST_F(PipelineLogTest, LogErrorEmitsASafeTypeRecordThenASensitiveDescription)
{
    auto target = std::make_shared<RecordingTarget>();
    PipelineLog::install({target});
    SystemTime when{std::chrono::seconds(1741079107)};
    // Applied to both records of a pair, so the type name and the description carry the same
    // opening words.
    auto prefix = [](const std::string& text) { return "ask context failed: " + text; };

    // The error's text contains a title, so it may appear only in the sensitive record; the safe
    // one names just the type.
    PipelineLog::logError(PipelineStage::summary, PipelineSeverity::error, std::string("2025.03.12-1405"),
                          errors::DiskTrouble("disk full while writing \"Secret meeting\""), when, prefix);
    // An error code has no exception type to name, so its safe record gives the category and the
    // number instead. This call takes the prefix before the time, the other way round from the one
    // above.
    PipelineLog::logError(PipelineStage::store, PipelineSeverity::warn, std::nullopt,
                          std::make_error_code(std::errc::no_space_on_device), prefix, when);
    PipelineLog::flush();

    auto records = target->taken();
    // Two for each call, the safe one first.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (PipelineLogRecord{when, PipelineStage::summary, PipelineSeverity::error,
                                             std::string("2025.03.12-1405"), "ask context failed: DiskTrouble",
                                             PipelinePrivacy::safe}));
    EXPECT_EQ(records[1], (PipelineLogRecord{when, PipelineStage::summary, PipelineSeverity::error,
                                             std::string("2025.03.12-1405"),
                                             "ask context failed: disk full while writing \"Secret meeting\"",
                                             PipelinePrivacy::sensitive}));
    EXPECT_EQ(records[2].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[2].message, "ask context failed: generic error " + std::to_string(ENOSPC));
    EXPECT_EQ(records[3].privacy, PipelinePrivacy::sensitive);
    // Only the system's wording is looked for, because the prefix stands before it.
    EXPECT_NE(records[3].message.find("No space left on device"), std::string::npos);
}

TEST_F(PipelineLogTest, SafeAndSensitivePairsAndTranscriptionInfo)
{
    auto target = std::make_shared<RecordingTarget>();
    PipelineLog::install({target});
    SystemTime when{std::chrono::seconds(7)};
    PipelineLog::logSafeAndSensitive(PipelineStage::recording, PipelineSeverity::warn, std::nullopt, "device changed",
                                     "device changed to \"Jane's AirPods\"", when);
    PipelineLog::transcriptionInfo("queued", std::string("2025.03.12-1405"));
    PipelineLog::flush();

    auto records = target->taken();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[0].message, "device changed");
    EXPECT_EQ(records[1].privacy, PipelinePrivacy::sensitive);
    EXPECT_EQ(records[1].message, "device changed to \"Jane's AirPods\"");
    // Takes the second record and levels the two fields that may differ. Comparing the whole then
    // proves that time, stage, severity and session are the same in both halves of the pair.
    auto sameExceptMessageAndPrivacy = records[1];
    sameExceptMessageAndPrivacy.message = records[0].message;
    sameExceptMessageAndPrivacy.privacy = records[0].privacy;
    EXPECT_EQ(sameExceptMessageAndPrivacy, records[0]);

    EXPECT_EQ(records[2].stage, PipelineStage::transcription);
    EXPECT_EQ(records[2].severity, PipelineSeverity::info);
    EXPECT_EQ(records[2].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[2].session, std::optional<std::string>("2025.03.12-1405"));
}

TEST(PipelineLogErrorTypeName, IsTheUnqualifiedTypeName)
{
    // The type lies in `errors` inside an unnamed namespace, and both parts must be gone from the
    // result. The next line checks the same for `std`.
    EXPECT_EQ(PipelineLog::errorTypeName(errors::DiskTrouble("x")), "DiskTrouble");
    EXPECT_EQ(PipelineLog::errorTypeName(std::runtime_error("x")), "runtime_error");
}
