/*
 * Drives a CorrectionCoordinator over session folders with a scripted language model and checks
 * the corrected transcripts, marker files, log lines and activity lists that result. ReviewRig
 * wires coordinator, model host and settings together; each test supplies the function that
 * answers prompts, and can use it to fail a window or hold a request at a Gate. drain works
 * through the pending sessions on the calling thread, while review takes one folder. Tests that
 * act during a pass therefore run it on a second thread and join that thread before checking the
 * final files.
 */
#include "summarising/CorrectionCoordinator.h"

#include "language/LanguageModelHost.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summaries/CorrectedTranscript.h"
#include "Gate.h"
#include "ResponderEngine.h"
#include "SessionFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace vellumo;
using test::Gate;
using test::LogCapture;
using test::ResponderEngine;
using test::SessionFolders;

namespace {

// Answers a review window with every target line, "meeting" spelled "meating".
std::string correctEveryLine(const Prompt& prompt)
{
    nlohmann::json reply = nlohmann::json::object();
    auto at = prompt.user.find("Correct these segments:\n");
    // 24 is the length of the heading with its line break. What comes before it in the prompt gets
    // no answer.
    std::string rest = prompt.user.substr(at + 24);
    std::size_t start = 0;
    while (start < rest.size()) {
        auto end = rest.find('\n', start);
        std::string line = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Lines have the form "12: text". The first ": " ends the number, so a later one stays in
        // the text.
        auto colon = line.find(": ");
        std::string text = line.substr(colon + 2);
        // Both spellings have seven letters, so the line keeps its length and the edit stays
        // small.
        if (auto m = text.find("meeting"); m != std::string::npos) text.replace(m, 7, "meating");
        reply[line.substr(0, colon)] = text;
        // The last line may have no line break; adding 1 to npos would wrap to 0 and start over.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return reply.dump();
}

// Member order matters: dir exists before settings takes its path, and coordinator comes last so
// that it is destroyed first, while the members its callbacks use still exist.
struct ReviewRig {
    explicit ReviewRig(ResponderEngine::Responder respond)
        : engine(std::make_shared<ResponderEngine>(std::move(respond))),
          host([this](LanguageModelKind) { return engine; }), settings(dir / "settings.json")
    {
        settings.set(Settings::Key::llmCorrectionEnabled, true);
        // The two callbacks read the atomics when called, so a test can change the power or idle
        // state after construction.
        coordinator = std::make_unique<CorrectionCoordinator>(
            host, [this] { return onMains.load(); }, [this] { return idle.load(); }, settings, 32ull << 30);
        coordinator->setActivityHandler([this](const std::vector<SessionActivity>& list) {
            // Activity can be reported on the thread running the pass while the test reads the
            // lists.
            std::lock_guard lock(mutex);
            lists.push_back(list);
        });
    }
    // Returns a copy made under the lock, so the caller can look at it while the pass goes on.
    std::vector<std::vector<SessionActivity>> activity()
    {
        std::lock_guard lock(mutex);
        return lists;
    }
    test::TempDir dir;
    SessionFolders sessions;
    std::shared_ptr<ResponderEngine> engine;
    LanguageModelHost host;
    SettingsStore settings;
    std::atomic<bool> onMains{true};
    std::atomic<bool> idle{true};
    std::mutex mutex;
    std::vector<std::vector<SessionActivity>> lists;
    std::unique_ptr<CorrectionCoordinator> coordinator;
};

} // namespace

TEST(CorrectionCoordinator, APassCorrectsWindowByWindowAndSkipsAWindowThatFailsTwice)
{
    ReviewRig rig([](const Prompt& p, std::stop_token) -> std::string {
        // Refuses the window that holds segment 12. With the default window size of 12, the 25
        // segments make windows starting at 0, 12 and 24, so the middle one fails.
        if (p.user.find("\n12: ") != std::string::npos) return "I would rather not.";
        return correctEveryLine(p);
    });
    auto folder = rig.sessions.add("2026.03.05-1400", 25);
    std::vector<std::filesystem::path> changed;
    rig.coordinator->setSessionChangedHandler([&](const std::filesystem::path& f) { changed.push_back(f); });
    LogCapture log;
    rig.coordinator->drain(rig.sessions.root());

    auto corrected = CorrectedTranscript::read(folder);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->failedWindows, 1);
    EXPECT_EQ(corrected->task, "transcript-correction-v1");
    EXPECT_EQ(corrected->model, "scripted-model");
    EXPECT_EQ(corrected->baseModel, "large-v3");
    ASSERT_EQ(corrected->segments.size(), 25u);
    EXPECT_EQ(corrected->segments[0].text, "line number 0 of the meating");
    EXPECT_EQ(corrected->segments[12].text, "line number 12 of the meeting") << "the failed window stays";
    EXPECT_EQ(corrected->segments[24].text, "line number 24 of the meating");
    // Two windows succeeded, but the session is reported as changed once.
    EXPECT_EQ(changed, std::vector<std::filesystem::path>{folder});
    const auto asked = rig.engine->parameters();
    // Without a recorded request the loop below would check nothing.
    ASSERT_FALSE(asked.empty());
    for (const GenerationParameters& p : asked)
        EXPECT_TRUE(p.draftFromPrompt) << "the review writes its lines back: it drafts from its prompt";
    EXPECT_EQ(test::countOf(log, "reviewing 3 window(s) with scripted-model"), 1u);
    EXPECT_EQ(test::countOf(log, "reviewed \u00b7 2 ok, 1 skipped"), 1u);
    EXPECT_TRUE(test::anyStartsWith(log, "window at 12 skipped: "));
    EXPECT_EQ(rig.host.snapshot().borrowers, 0) << "the pass released its pin";
    // The last list published is empty, so a finished session does not linger as active.
    EXPECT_TRUE(rig.activity().back().empty());

    // Reviewed sessions are not picked again.
    EXPECT_TRUE(CorrectionCoordinator::pendingSessions(rig.sessions.root()).empty());
}

TEST(CorrectionCoordinator, SessionsAreListedInOrderWithTheOneUnderReviewFirst)
{
    Gate first;
    std::atomic<bool> held{false};
    ReviewRig rig([&](const Prompt& p, std::stop_token) {
        // exchange makes just the first request wait; later ones find held already true and go
        // through. The pass thus stops inside the first session, with the others still queued.
        if (!held.exchange(true)) first.wait();
        return correctEveryLine(p);
    });
    auto a = rig.sessions.add("2026.03.05-1000", 3);
    auto b = rig.sessions.add("2026.03.05-1100", 3);
    auto c = rig.sessions.add("2026.03.05-1200", 3);
    rig.sessions.add("2026.03.05-0900", 0); // no segments: never picked
    std::thread pass([&] { rig.coordinator->drain(rig.sessions.root()); });
    while (!held.load()) std::this_thread::yield();
    auto lists = rig.activity();
    const auto& shown = lists.back();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].session, "2026.03.05-1000");
    // Three segments fit in a single window.
    EXPECT_EQ(shown[0].stage, SessionActivity::Stage::reviewing(1, 1));
    EXPECT_EQ(shown[1], (SessionActivity{"2026.03.05-1100", SessionActivity::Pipeline::review,
                                         SessionActivity::Stage::queued(1), std::nullopt}));
    EXPECT_EQ(shown[2].stage, SessionActivity::Stage::queued(2));
    // A drain during the pass only asks for one more scan.
    rig.coordinator->drain(rig.sessions.root());
    // drain has returned while the pass is still held at the gate; had it waited for the pass,
    // this thread could not go on to open the gate. c is still queued at this point, and once
    // cancelled it is left out of the pass.
    rig.coordinator->cancel(c);
    EXPECT_TRUE(SessionFolders::has(c, "correct.cancelled"));
    first.open();
    pass.join();
    EXPECT_TRUE(SessionFolders::has(a, "transcript.corrected.json"));
    EXPECT_TRUE(SessionFolders::has(b, "transcript.corrected.json"));
    EXPECT_FALSE(SessionFolders::has(c, "transcript.corrected.json"));
}

TEST(CorrectionCoordinator, GatesAndFailuresLeaveTheRightMarkers)
{
    ReviewRig rig([](const Prompt&, std::stop_token) -> std::string { return "no json"; });
    auto a = rig.sessions.add("2026.03.05-1000", 3);
    auto b = rig.sessions.add("2026.03.05-1100", 3);
    auto c = rig.sessions.add("2026.03.05-1200", 3);
    // A transcript that cannot be parsed must end with the same failure marker as a review without
    // usable answers.
    test::writeText(rig.sessions.root() / "2026.03.05-1300" / "transcript.json", "not json");
    int powerAsked = 0;
    rig.settings.set(Settings::Key::llmCorrectionRequiresPower, true);
    rig.onMains = false;
    {
        LogCapture log;
        rig.coordinator->drain(rig.sessions.root());
        // One line per folder, including the one with the broken transcript. Skipping for lack of
        // mains power prepares no model and leaves no marker, so the sessions stay pending and the
        // next drain takes them.
        EXPECT_EQ(test::countOf(log, "review skipped: on battery"), 4u);
        EXPECT_EQ(rig.engine->prepares.load(), 0);
        for (const auto& folder : {a, b, c})
            EXPECT_FALSE(SessionFolders::has(folder, "correct.failed") || SessionFolders::has(folder, "correct.cancelled"));
    }
    (void)powerAsked;
    rig.onMains = true;
    LogCapture log;
    rig.coordinator->drain(rig.sessions.root());
    for (const auto& folder : {a, b, c}) {
        EXPECT_TRUE(SessionFolders::has(folder, "correct.failed")) << "every window failed";
        // One skipped window among good ones still gives a corrected transcript; with no good
        // window at all, none is written.
        EXPECT_FALSE(SessionFolders::has(folder, "transcript.corrected.json"));
    }
    EXPECT_TRUE(SessionFolders::has(rig.sessions.root() / "2026.03.05-1300", "correct.failed"));
    EXPECT_TRUE(test::anyStartsWith(log, "correction failed: "));
    // The failure markers take the sessions off the pending list, so a later pass does not pick
    // them up by itself.
    EXPECT_TRUE(CorrectionCoordinator::pendingSessions(rig.sessions.root()).empty());

    rig.settings.set(Settings::Key::llmCorrectionEnabled, false);
    LogCapture quiet;
    rig.coordinator->drain(rig.sessions.root());
    EXPECT_TRUE(test::messagesOf(quiet).empty());
    // Even a forced review obeys the setting. It says so in the log, whereas the drain above stays
    // silent.
    rig.coordinator->review(a, true);
    EXPECT_EQ(test::messagesOf(quiet), std::vector<std::string>{"review disabled"});
}

// The page's cancel of a forced review must stop it and leave "correct.cancelled".
TEST(CorrectionCoordinator, CancellingAForcedReviewStopsItAtTheNextWindow)
{
    // generating tells the test that the first request has begun, and release holds that request
    // until the cancel has been made.
    Gate generating, release;
    std::atomic<int> requests{0};
    ReviewRig rig([&](const Prompt& p, std::stop_token) {
        // The stop token is ignored here, so the first window still gets its full answer after the
        // cancel.
        if (++requests == 1) {
            generating.open();
            release.wait();
        }
        return correctEveryLine(p);
    });
    // 25 segments need three windows, so there is a next window to stop before.
    auto folder = rig.sessions.add("2026.03.05-1000", 25);
    // A marker that would keep the session off the pending list.
    test::writeText(folder / "correct.failed", "");
    rig.idle = false; // a forced review runs anyway
    LogCapture log;
    std::thread review([&] { rig.coordinator->review(folder, true); });
    // From here on the request is in flight, so the check and the cancel below do not race with
    // the start of the review.
    generating.wait();
    EXPECT_FALSE(SessionFolders::has(folder, "correct.failed")) << "force removes the markers first";
    rig.coordinator->cancel(folder);
    release.open();
    review.join();
    EXPECT_TRUE(SessionFolders::has(folder, "correct.cancelled"));
    // One window was corrected, but a cancelled review does not save a partial result.
    EXPECT_FALSE(SessionFolders::has(folder, "transcript.corrected.json"));
    EXPECT_EQ(requests.load(), 1) << "stopped before the next window";
    EXPECT_EQ(test::countOf(log, "cancelling in-flight review"), 1u);
    EXPECT_EQ(test::countOf(log, "reviewed \u00b7 1 ok, 0 skipped"), 1u);
    EXPECT_EQ(test::countOf(log, "review cancelled"), 1u);
    // The model is given back on the cancelled path as well.
    EXPECT_EQ(rig.host.snapshot().borrowers, 0);
}
