/*
 * Checks the queue that summarises enrolled sessions one after another, with state kept as marker
 * files in the session folders. QueueRig joins a real summariser and coordinator to a scripted
 * engine, and the tests switch its power and idle flags. A test enrols folders, calls wake() on
 * the root and inspects the markers as soon as it returns, because the drain is over by then. The
 * count of idle callbacks separates a drain that ran to its end from one stopped by a closed gate.
 */
#include "summarising/SummaryCoordinator.h"

#include "language/LanguageModelHost.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summarising/MeetingSummarizer.h"
#include "ResponderEngine.h"
#include "SessionFolders.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace std::chrono_literals;
using test::LogCapture;
using test::ResponderEngine;
using test::SessionFolders;

namespace {

// One mutex guards both the scripted replies and the activity lists. It is not recursive and the
// responder takes it, so a test must let go of it before calling wake(). The coordinator uses the
// summariser by reference and is declared after it, so it is destroyed first.
struct QueueRig {
    QueueRig()
        : engine(std::make_shared<ResponderEngine>([this](const Prompt& p, std::stop_token) -> std::string {
              std::lock_guard lock(mutex);
              // The first marker found in the prompt decides the reply, so the order of the
              // scripted entries counts. With no match the session gets a minimal reply that still
              // makes a valid summary.
              for (const auto& [marker, reply] : scripted)
                  if (p.user.find(marker) != std::string::npos) return reply;
              return R"({"summary": "We met."})";
          })),
          host([this](LanguageModelKind) { return engine; }), settings(dir / "settings.json")
    {
        // Enrolment does nothing while this setting is off, so the rig turns it on for all tests.
        settings.set(Settings::Key::automaticSummary, true);
        MeetingSummarizer::Options options;
        options.busyPollInterval = 1ms;
        options.physicalMemory = 32ull << 30;
        summarizer = std::make_unique<MeetingSummarizer>(host, settings, options);
        // The first callback answers for mains power and counts how often it is asked; the second
        // says whether transcription is idle. Both read atomics, so a test can flip them between
        // drains.
        coordinator = std::make_unique<SummaryCoordinator>(
            *summarizer, [this] { ++powerAsked; return onMains.load(); }, [this] { return idle.load(); }, settings,
            32ull << 30);
        coordinator->setOnIdle([this] { ++idleRuns; });
        coordinator->setActivityHandler([this](const std::vector<SessionActivity>& list) {
            std::lock_guard lock(mutex);
            lists.push_back(list);
        });
    }
    std::filesystem::path enrolled(const std::string& name, int segments = 3)
    {
        auto folder = sessions.add(name, segments);
        coordinator->enroll(folder);
        return folder;
    }
    std::vector<SessionActivity> lastList()
    {
        std::lock_guard lock(mutex);
        return lists.empty() ? std::vector<SessionActivity>{} : lists.back();
    }
    test::TempDir dir;
    SessionFolders sessions;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> scripted;
    std::shared_ptr<ResponderEngine> engine;
    LanguageModelHost host;
    SettingsStore settings;
    std::unique_ptr<MeetingSummarizer> summarizer;
    std::unique_ptr<SummaryCoordinator> coordinator;
    std::atomic<bool> onMains{true};
    std::atomic<bool> idle{true};
    std::atomic<int> powerAsked{0};
    std::atomic<int> idleRuns{0};
    std::vector<std::vector<SessionActivity>> lists;
};

} // namespace

TEST(SummaryCoordinator, EnrolledSessionsAreSummarisedOldestFirstAndAFailureIsMarked)
{
    QueueRig rig;
    // Enrolled as 1600, 0900, 1200, so the expected order of 0900, 1200, 1600 can come only from
    // the folder names and not from the order of enrolment.
    auto late = rig.enrolled("2026.03.05-1600");
    auto early = rig.enrolled("2026.03.05-0900");
    auto broken = rig.enrolled("2026.03.05-1200");
    {
        std::lock_guard lock(rig.mutex);
        rig.scripted.push_back({"line number 0 of the meeting", "not json"});
    }
    // Only the middle session's material gets the broken reply: give the others other text.
    for (const auto& folder : {late, early}) {
        Transcript t = *Transcript::read(folder).transcript;
        for (auto& s : t.segments) s.text = "spoken in " + folder.filename().string();
        t.write(folder);
    }
    EXPECT_TRUE(SessionFolders::has(early, "summary.queued"));
    rig.coordinator->wake(rig.sessions.root());

    EXPECT_TRUE(SessionFolders::has(early, "summary.json"));
    EXPECT_TRUE(SessionFolders::has(late, "summary.json"));
    EXPECT_FALSE(SessionFolders::has(early, "summary.queued"));
    EXPECT_FALSE(SessionFolders::has(broken, "summary.json"));
    // A failed session keeps its queued marker and gains a failed one. The later session is still
    // summarised, so one failure does not stop the queue.
    EXPECT_TRUE(SessionFolders::has(broken, "summary.queued"));
    EXPECT_TRUE(SessionFolders::has(broken, "summary.failed"));
    EXPECT_EQ(rig.idleRuns.load(), 1);
    auto prompts = rig.engine->prompts();
    // Three sessions would need just three prompts; a fourth means that the unreadable reply led
    // to another request.
    ASSERT_GE(prompts.size(), 4u);
    EXPECT_NE(prompts[0].user.find("2026.03.05-0900"), std::string::npos) << "oldest folder first";
    EXPECT_NE(prompts.back().user.find("2026.03.05-1600"), std::string::npos);
    EXPECT_EQ(rig.powerAsked.load(), 0) << "the power probe is asked only with the power setting on";

    // After clearing the markers the session is taken again.
    {
        std::lock_guard lock(rig.mutex);
        // Without this the second attempt would get "not json" again and fail in the same way.
        rig.scripted.clear();
    }
    SummaryCoordinator::clearMarkers(broken);
    rig.coordinator->wake(rig.sessions.root());
    EXPECT_TRUE(SessionFolders::has(broken, "summary.json"));
}

TEST(SummaryCoordinator, ClosedGatesEndTheDrainWithOneRecordAndTheQueueShown)
{
    QueueRig rig;
    rig.enrolled("2026.03.05-0900");
    rig.enrolled("2026.03.05-1000");
    // The power probe counts only while this setting is on, so it must be set for the battery case
    // to close the gate.
    rig.settings.set(Settings::Key::llmCorrectionRequiresPower, true);
    rig.onMains = false;
    {
        LogCapture log;
        rig.coordinator->wake(rig.sessions.root());
        // Two sessions are waiting but the reason is logged once, because the gate ends the whole
        // drain and not just one session.
        EXPECT_EQ(test::countOf(log, "summary skipped: on battery"), 1u);
        auto shown = rig.lastList();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_TRUE(shown[0].stage.is<SessionActivity::Stage::WaitingForPower>());
        // A closed gate is not the end of the work, so the idle callback must not run.
        EXPECT_EQ(rig.idleRuns.load(), 0);
    }
    rig.onMains = true;
    // Power is back and transcription is busy, so this block tests the second gate alone. The
    // queue is now shown with positions that start at 1.
    rig.idle = false;
    {
        LogCapture log;
        rig.coordinator->wake(rig.sessions.root());
        EXPECT_EQ(test::countOf(log, "summary skipped: transcription busy"), 1u);
        auto shown = rig.lastList();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].stage, SessionActivity::Stage::queued(1));
        EXPECT_EQ(shown[1].stage, SessionActivity::Stage::queued(2));
        EXPECT_EQ(rig.idleRuns.load(), 0);
        EXPECT_EQ(rig.engine->prompts().size(), 0u);
    }
}

// A model that cannot be prepared would fail all sessions alike, so the drain stops at the first
// one and blames none of them. The sessions stay queued for a later wake().
TEST(SummaryCoordinator, AnUnavailableModelStopsTheQueueWithoutTouchingMarkers)
{
    QueueRig rig;
    auto a = rig.enrolled("2026.03.05-0900");
    auto b = rig.enrolled("2026.03.05-1000");
    rig.engine->prepareError = std::make_exception_ptr(std::runtime_error("weights missing"));
    LogCapture log;
    rig.coordinator->wake(rig.sessions.root());
    EXPECT_EQ(test::countOf(log, "summary unavailable"), 1u);
    EXPECT_EQ(rig.engine->prepares.load(), 1) << "the second session is not tried";
    for (const auto& folder : {a, b}) {
        EXPECT_TRUE(SessionFolders::has(folder, "summary.queued"));
        EXPECT_FALSE(SessionFolders::has(folder, "summary.failed"));
    }
    // Unlike a closed gate, an unavailable model still runs the idle callback and clears the list
    // shown.
    EXPECT_EQ(rig.idleRuns.load(), 1);
    EXPECT_TRUE(rig.lastList().empty());

    // A failing model download ends the drain the same way.
    rig.coordinator->setEnsureModels([](const std::vector<ModelKey>&) { throw std::runtime_error("offline"); });
    rig.coordinator->wake(rig.sessions.root());
    EXPECT_TRUE(test::anyStartsWith(log, "summary model unavailable: "));
    EXPECT_EQ(rig.idleRuns.load(), 2);
}

TEST(SummaryCoordinator, EnrolmentEligibilityAndCancel)
{
    QueueRig rig;
    auto done = rig.sessions.add("2026.03.05-0800", 3);
    // An empty JSON object is enough: enrolment goes by the file being there, not by what it
    // holds.
    test::writeText(done / "summary.json", "{}");
    rig.coordinator->enroll(done);
    EXPECT_FALSE(SessionFolders::has(done, "summary.queued"));

    auto noTranscript = rig.sessions.root() / "2026.03.05-0900";
    std::filesystem::create_directories(noTranscript);
    rig.coordinator->enroll(noTranscript);
    EXPECT_FALSE(SummaryCoordinator::isEligible(noTranscript, rig.settings));

    auto awaitingReview = rig.enrolled("2026.03.05-1000");
    // With review enabled the session must wait for a corrected transcript. A failed review also
    // ends the wait, so the summary is then made from the text there is.
    rig.settings.set(Settings::Key::llmCorrectionEnabled, true);
    EXPECT_FALSE(SummaryCoordinator::isEligible(awaitingReview, rig.settings));
    test::writeText(awaitingReview / "correct.failed", "");
    EXPECT_TRUE(SummaryCoordinator::isEligible(awaitingReview, rig.settings));
    // Turned off again so that the missing summary further down is due to the cancel and not to a
    // pending review.
    rig.settings.set(Settings::Key::llmCorrectionEnabled, false);

    LogCapture log;
    auto notQueued = rig.sessions.add("2026.03.05-1100", 3);
    // Cancelling leaves its marker even on a session that was never queued, and it is logged like
    // any other cancel.
    rig.coordinator->cancel(notQueued);
    EXPECT_TRUE(SessionFolders::has(notQueued, "summary.cancelled"));
    rig.coordinator->cancel(awaitingReview);
    EXPECT_EQ(test::countOf(log, "summary cancelled"), 2u);
    rig.coordinator->wake(rig.sessions.root());
    EXPECT_FALSE(SessionFolders::has(awaitingReview, "summary.json"));

    rig.settings.set(Settings::Key::automaticSummary, false);
    auto later = rig.sessions.add("2026.03.05-1200", 3);
    rig.coordinator->enroll(later);
    EXPECT_FALSE(SessionFolders::has(later, "summary.queued"));
}
