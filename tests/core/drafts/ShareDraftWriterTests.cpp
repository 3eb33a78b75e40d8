/*
 * Runs the draft writer on a real session folder with a scripted engine as the language model, and
 * checks what a run leaves behind: draft files, failure markers, log records and analytics events.
 * DraftRunTest calls runDrafts directly. WriterTest adds a ShareDraftWriter with its jobs, leases
 * and model host, so tests that call startDrafts must wait for the writer before they look at the
 * results. To catch a job in the middle of a generation, a test holds the engine at a Gate in
 * onGenerate, makes the competing call and then opens the gate.
 */
#include "drafts/ShareDraftWriter.h"

#include "analytics/Analytics.h"
#include "drafts/DraftMarkers.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "foundation/Clock.h"
#include "language/LanguageModelHost.h"
#include "log/PipelineLog.h"
#include "settings/SettingsStore.h"

#include "../language/ScriptedEngine.h"
#include "DraftTestFolder.h"
#include "Gate.h"
#include "RecordingAnalyticsSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vellumo {
namespace {

using test::ScriptedEngine;

const std::string emailReply = R"({"subject":"Budget","body":"Hi all,\n- Ship Friday"})";
const std::string minutesReply = R"({"headline":"H","summary":"S","decisions":["D"],"actions":[],"questions":[]})";

struct DraftRunTest : ::testing::Test {
    test::DraftTestFolder f;
    // A fixed time, 20,000 days after the epoch (2024-10-04), so that a draft's creation time can
    // be compared exactly.
    ManualClock clock{SystemTime{} + std::chrono::hours(24 * 20'000)};
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>("qwen-scripted");
    std::shared_ptr<test::CollectingLogTarget> log = std::make_shared<test::CollectingLogTarget>();
    std::shared_ptr<test::RecordingAnalyticsSink> events = std::make_shared<test::RecordingAnalyticsSink>();
    std::vector<ShareDraftKind> done;
    const LanguageSource source = LanguageSource::local(LanguageModelKind::qwen3_5_4b);

    void SetUp() override
    {
        // The log and analytics are reached through static calls, so these installs outlast the
        // fixture unless TearDown takes them back.
        PipelineLog::install({log});
        Analytics::install({events});
    }
    void TearDown() override
    {
        PipelineLog::install({});
        Analytics::reset();
    }

    void run(std::vector<ShareDraftKind> kinds, std::stop_token stop = {})
    {
        ShareDraftWriter::runDrafts(kinds, f.folder, f.speakers, engine, source,
                                    [&](ShareDraftKind kind) { done.push_back(kind); }, stop, clock);
        // The tests read the records as soon as run returns, so both are flushed first.
        PipelineLog::flush();
        Analytics::flush();
    }
    std::vector<std::string> eventNames() { return events->names(); }
};

TEST_F(DraftRunTest, AFailedMinutesDraftDoesNotStopTheEmail)
{
    f.writeSummary();
    // A marker left by an earlier attempt, which the successful e-mail has to clear.
    DraftMarkers::markFailed(ShareDraftKind::email, f.folder);
    // The minutes use up two of these: a reply that does not parse, then a second attempt that
    // throws. The third is left for the e-mail, so a change in the number of attempts would hand
    // it the wrong reply.
    engine->replies = {std::string("not json"), std::exception_ptr(std::make_exception_ptr(std::runtime_error("down"))),
                       emailReply};
    run({ShareDraftKind::minutes, ShareDraftKind::email});

    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::minutes, f.folder));
    EXPECT_FALSE(MeetingMinutes::load(f.folder));
    auto email = FollowUpEmail::load(f.folder);
    ASSERT_TRUE(email);
    EXPECT_EQ(email->subject, "Budget");
    EXPECT_EQ(email->provenance.model, "qwen-scripted");
    EXPECT_EQ(email->provenance.task, "followup-email-v1");
    // The draft's own time comes from the clock; the time under fromSummary is the created_at of
    // the summary it was made from.
    EXPECT_EQ(email->provenance.createdAt, Iso8601::format(clock.now()));
    EXPECT_EQ(email->provenance.fromSummary.createdAt, "2026-08-01T11:00:00Z");
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::email, f.folder));
    EXPECT_EQ(done, (std::vector<ShareDraftKind>{ShareDraftKind::minutes, ShareDraftKind::email}));
    EXPECT_EQ(engine->parameterLog.front(), (GenerationParameters{0.2, 1500, false}));

    auto records = log->records();
    // One failure gives two records: a safe one with a fixed text, and a sensitive one that goes
    // on after the colon.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "minutes draft failed");
    EXPECT_EQ(records[0].privacy, PipelinePrivacy::safe);
    EXPECT_EQ(records[1].privacy, PipelinePrivacy::sensitive);
    EXPECT_TRUE(records[1].message.starts_with("minutes draft failed: ")) << records[1].message;
    EXPECT_EQ(records[0].session, "2026.08.01-0930");
    EXPECT_EQ(records[0].stage, PipelineStage::summary);
    EXPECT_EQ(records[0].severity, PipelineSeverity::warn);
    // The minutes were tried twice but count as one failed draft.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"draft.failed", "draft.generated"}));
}

TEST_F(DraftRunTest, WithoutASummaryBothKindsAreMarkedQuietly)
{
    // With no summary.json there is nothing to draft from. The kinds are marked and still reported
    // as done, but neither log nor analytics hears of it.
    run({ShareDraftKind::minutes, ShareDraftKind::email});
    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::minutes, f.folder));
    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::email, f.folder));
    EXPECT_TRUE(log->records().empty());
    EXPECT_TRUE(events->records().empty());
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(DraftRunTest, ACancellationDuringGenerationWritesNothing)
{
    f.writeSummary();
    // Set beforehand to show that a cancelled run leaves an old marker alone: it is cleared by a
    // written draft, not by the start of a new attempt.
    DraftMarkers::markFailed(ShareDraftKind::minutes, f.folder);
    std::stop_source stop;
    engine->replies = {minutesReply, emailReply};
    // The stop comes while the first generation is under way, so a reply that arrives after it
    // must not reach the folder.
    engine->onGenerate = [&](std::stop_token) { stop.request_stop(); };
    run({ShareDraftKind::minutes, ShareDraftKind::email}, stop.get_token());
    EXPECT_FALSE(MeetingMinutes::load(f.folder));
    EXPECT_FALSE(FollowUpEmail::load(f.folder));
    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::minutes, f.folder));
    // A cancelled kind is not reported as done, not even the one that was being generated.
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(log->records().empty());
}

// Members are destroyed in reverse order, so the writer goes before the host and settings it was
// given, and all of them before the engine and folder in the base. Keep the writer last.
struct WriterTest : DraftRunTest {
    // Before the writer: its jobs report here until the writer is gone.
    std::mutex activityMutex;
    std::vector<DraftActivity> activity;
    SettingsStore settings{f.dir / "settings.json"};
    // Counts how often the host builds an engine, which tells a borrowed model from a lent one: a
    // draft on a lease never needs the host.
    std::atomic<int> made{0};
    LanguageModelHost host{[this](LanguageModelKind) {
        ++made;
        return std::static_pointer_cast<LanguageEngine>(engine);
    }};
    ShareDraftWriter writer{host, f.speakers, settings, HelperEngines{}, 16ull << 30, clock};

    void SetUp() override
    {
        // An override replaces the base's SetUp, so the log and analytics are installed only if it
        // is called here.
        DraftRunTest::SetUp();
        writer.setActivityHandler([this](const DraftActivity& a) {
            std::lock_guard lock(activityMutex);
            activity.push_back(a);
        });
        f.writeSummary();
    }
    // No claim left and every lease given back (a job releases after its last claim went).
    void waitUntilIdle(const std::atomic<int>* releases = nullptr, int expected = 0)
    {
        // There is no time limit, so a lease that is never given back shows as a hang and not as a
        // failed check. Without a counter only the claims are waited for.
        while (!writer.isIdle() || (releases && *releases < expected))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

TEST_F(WriterTest, AfterASummaryBothKindsAreWrittenAndTheLeaseReleasedOnce)
{
    engine->replies = {minutesReply, emailReply};
    std::atomic<int> releases{0};
    // The release callback refers to a local counter, so the test may not end before the lease has
    // come back.
    writer.startDrafts(f.folder, {ShareDraftKind::minutes, ShareDraftKind::email},
                       DraftLease{engine, [&] { ++releases; }});
    waitUntilIdle(&releases, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(MeetingMinutes::load(f.folder));
    EXPECT_TRUE(FollowUpEmail::load(f.folder));
    std::lock_guard lock(activityMutex);
    // The reports start with both kinds claimed, then one left, and end with none.
    ASSERT_GE(activity.size(), 3u);
    EXPECT_EQ(activity.front(), (DraftActivity{"2026.08.01-0930", {ShareDraftKind::minutes, ShareDraftKind::email}}));
    // The minutes go first, then the e-mail, then the job's end.
    EXPECT_EQ(activity[1].writing, std::set<ShareDraftKind>{ShareDraftKind::email});
    EXPECT_EQ(activity.back().writing, std::set<ShareDraftKind>{});
}

TEST_F(WriterTest, ASecondStartSupersedesTheFirst)
{
    test::Gate gate;
    std::atomic<int> generations{0};
    engine->replies = {minutesReply, emailReply, minutesReply, emailReply};
    // Only the first generation waits at the gate, and the counter also tells the test that it has
    // got there. Later generations run through.
    engine->onGenerate = [&](std::stop_token) {
        if (++generations == 1) gate.wait();
    };
    std::atomic<int> releases{0};
    writer.startDrafts(f.folder, {ShareDraftKind::minutes, ShareDraftKind::email}, DraftLease{engine, [&] { ++releases; }});
    while (generations == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Called while the first job is held inside its generation. That job's lease must come back as
    // well, which is why the count ends at 2.
    writer.startDrafts(f.folder, {ShareDraftKind::minutes, ShareDraftKind::email}, DraftLease{engine, [&] { ++releases; }});
    gate.open();
    waitUntilIdle(&releases, 2);
    EXPECT_EQ(releases, 2);
    EXPECT_TRUE(writer.writing(f.folder).empty());
    EXPECT_TRUE(FollowUpEmail::load(f.folder));
}

TEST_F(WriterTest, OnDemandBorrowsTheSummaryModelAndSkipsAClaimedKind)
{
    engine->replies = {emailReply};
    // Runs on the calling thread: when it returns, the draft is on disk and the borrowed model is
    // back with the host.
    writer.writeDraft(ShareDraftKind::email, f.folder);
    EXPECT_TRUE(FollowUpEmail::load(f.folder));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(host.snapshot().borrowers, 0);

    // A kind that is being written is not claimed twice.
    test::Gate gate;
    engine->replies = {minutesReply};
    engine->onGenerate = [&](std::stop_token) { gate.wait(); };
    writer.startDrafts(f.folder, {ShareDraftKind::minutes}, DraftLease{engine, [] {}});
    // Counts on startDrafts having made and reported its claim before it returns. The gate keeps
    // that job from reporting again, so a longer list would come from writeDraft.
    const auto reportsBefore = [&] {
        std::lock_guard lock(activityMutex);
        return activity.size();
    }();
    // Has to return without generating or waiting for the running job; otherwise the test would
    // hang, as the gate is opened further down.
    writer.writeDraft(ShareDraftKind::minutes, f.folder);
    {
        // The inner block gives the lock back before the gate opens, because the job needs it for
        // its closing report.
        std::lock_guard lock(activityMutex);
        EXPECT_EQ(activity.size(), reportsBefore);
    }
    gate.open();
    // The job still refers to the gate, so it must end before the test's locals go.
    waitUntilIdle();
}

// A summary's drafts supersede an on-demand draft of the same kind that is still being
// generated: that job stops, writes nothing, marks nothing and gives its borrowed model back.
TEST_F(WriterTest, DraftsAfterASummarySupersedeAnOnDemandDraftBeingWritten)
{
    test::Gate gate;
    std::atomic<int> generations{0};
    std::atomic<bool> firstWasStopped{false};
    const std::string laterReply = R"({"subject":"Later","body":"Hi all,\n- Ship Monday"})";
    engine->replies = {emailReply, laterReply};
    engine->onGenerate = [&](std::stop_token stop) {
        if (++generations != 1) return;
        gate.wait();
        // Read after the gate opens, by which time startDrafts must already have asked this job to
        // stop.
        firstWasStopped = stop.stop_requested();
    };
    // writeDraft blocks until its draft is finished or given up, so it gets its own thread.
    std::thread request([&] { writer.writeDraft(ShareDraftKind::email, f.folder); });
    while (generations == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(host.snapshot().borrowers, 1);

    std::atomic<int> releases{0};
    // A separate engine with no onGenerate, so the superseding job never waits at the gate.
    auto lent = std::make_shared<ScriptedEngine>();
    lent->replies = {laterReply};
    writer.startDrafts(f.folder, {ShareDraftKind::email}, DraftLease{lent, [&] { ++releases; }});
    gate.open();
    request.join();
    waitUntilIdle(&releases, 1);

    EXPECT_TRUE(firstWasStopped);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(host.snapshot().borrowers, 0);
    auto email = FollowUpEmail::load(f.folder);
    ASSERT_TRUE(email);
    // "Budget" here would mean that the superseded job had still written its reply.
    EXPECT_EQ(email->subject, "Later");
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::email, f.folder));
}

TEST_F(WriterTest, CancellingWhileWaitingBorrowsNothingAndMarksNothing)
{
    std::atomic<bool> asked{false};
    std::thread request([&] {
        // Answering true keeps writeDraft waiting before it borrows a model. Nothing in this test
        // changes that answer, so the join below depends on cancelDrafts ending the wait.
        writer.writeDraft(ShareDraftKind::email, f.folder, [&] {
            asked = true;
            return true;
        });
    });
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kind is claimed while the call is still waiting, and that claim is what cancelDrafts
    // finds.
    EXPECT_EQ(writer.writing(f.folder), std::set<ShareDraftKind>{ShareDraftKind::email});
    writer.cancelDrafts(f.folder);
    request.join();
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::email, f.folder));
    EXPECT_TRUE(writer.isIdle());
}

TEST_F(WriterTest, AModelThatCannotBeHadMarksTheDraftFailed)
{
    // The summary is in place, so the model alone is the cause of the failure. writeDraft reports
    // it through the marker, the log and one event, and does not throw.
    engine->prepareError = std::make_exception_ptr(std::runtime_error("no weights"));
    writer.writeDraft(ShareDraftKind::minutes, f.folder);
    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::minutes, f.folder));
    PipelineLog::flush();
    Analytics::flush();
    auto records = log->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.starts_with("draft model unavailable: ")) << records[0].message;
    EXPECT_EQ(eventNames(), std::vector<std::string>{"draft.failed"});
}

} // namespace
} // namespace vellumo
