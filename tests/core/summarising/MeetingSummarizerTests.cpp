/*
 * Checks how one recorded meeting becomes a summary file, with a scripted engine standing in for a
 * language model. A test builds a SummarizerRig around a function that answers prompts, adds a
 * session folder, takes a summariser from the rig and waits on the future that summarize()
 * returns. It then looks at the result, the files in the folder, the activity lists and the host's
 * borrow count. The borrow count matters because a finished summary can pass its hold on the model
 * to a draft writer. Handlers are set before summarize() is called, since the run goes on while
 * the test continues.
 */
#include "summarising/MeetingSummarizer.h"

#include "language/HelperError.h"
#include "language/LanguageModelHost.h"
#include "sessions/MeetingGroupStore.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerRecord.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "summaries/CorrectedTranscript.h"
#include "summarising/MeetingGroupTask.h"
#include "Gate.h"
#include "ResponderEngine.h"
#include "SessionFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using namespace std::chrono_literals;
using test::Gate;
using test::LogCapture;
using test::ResponderEngine;
using test::SessionFolders;
using test::startsWith;
using Kind = MeetingSummarizer::SummaryError::Kind;

namespace {

// Highlights in a reply count from one while the stored ones count from zero, so the 2 here is
// saved as 1.
const char* const summaryReply =
    R"({"title": "Launch plan", "summary": "We planned the launch.", "topics": ["Dates", "Budget"],
        "highlights": [2], "decisions": ["Launch in May"], "actions": [{"text": "Book the hall", "owner": "Priya"}]})";

// Keeps the activity lists that a summariser reports, in order. A report carries the whole current
// list, so an empty one means that nothing is shown any more. The mutex is needed because a test
// may read while a run is still reporting.
class Activities {
public:
    MeetingSummarizer::ActivityHandler handler()
    {
        // The handler captures this, so the object must outlive the summariser holding it. The rig
        // owns it, and tests declare the rig before the summariser.
        return [this](const std::vector<SessionActivity>& list) {
            std::lock_guard lock(mutex_);
            lists_.push_back(list);
        };
    }
    // Returns a copy made under the lock, so a test can index into it while further reports
    // arrive.
    std::vector<std::vector<SessionActivity>> lists()
    {
        std::lock_guard lock(mutex_);
        return lists_;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<SessionActivity>> lists_;
};

// Stands in for the draft writer: it writes no drafts and just keeps what it is handed. Holding on
// to the leases lets a test choose the moment at which the model is given back.
class RecordingDrafts : public DraftWriting {
public:
    void startDrafts(const std::filesystem::path& folder, const std::vector<Kind>& kinds, Lease lease) override
    {
        std::lock_guard lock(mutex);
        started.push_back(folder);
        // Kind means DraftWriting::Kind here, because the name inherited from the base class hides
        // the alias at the top of the file. A further call replaces these kinds, whereas folders
        // and leases accumulate.
        startedKinds = kinds;
        leases.push_back(std::move(lease));
    }
    void cancelDrafts(const std::filesystem::path& folder) override
    {
        std::lock_guard lock(mutex);
        cancelled.push_back(folder);
    }
    std::mutex mutex;
    std::vector<std::filesystem::path> started;
    std::vector<Kind> startedKinds;
    std::vector<Lease> leases;
    std::vector<std::filesystem::path> cancelled;
};

// Member order matters: dir must exist before the settings and groups stored under it, and engine
// is declared before the host whose factory returns it. Destruction runs in reverse, so the host
// goes before the engine.
struct SummarizerRig {
    explicit SummarizerRig(ResponderEngine::Responder respond)
        : engine(std::make_shared<ResponderEngine>(std::move(respond))),
          host([this](LanguageModelKind) { return engine; }), settings(dir / "settings.json"), groups(dir.path())
    {
    }
    // Builds a summariser on the rig's host and settings. Passing false leaves the group store
    // null, which keeps filing out of tests that are about something else.
    std::unique_ptr<MeetingSummarizer> make(bool withGroups = true,
                                           std::optional<std::filesystem::path> speakers = std::nullopt)
    {
        MeetingSummarizer::Options options;
        options.groups = withGroups ? &groups : nullptr;
        // Reads the member when the factory is called, not when it is set up, so a test can assign
        // helperEngine after building the rig. It stays null unless a test does so.
        options.helperEngines = [this](const HelperModel&) { return helperEngine; };
        // A run that waits for a busy check polls at this interval, so a short one keeps the
        // waiting tests fast.
        options.busyPollInterval = 1ms;
        options.speakers = std::move(speakers);
        // A fixed 32 * 2^30 = 34,359,738,368 is passed so that the option does not vary with the
        // machine running the tests.
        options.physicalMemory = 32ull << 30;
        auto summarizer = std::make_unique<MeetingSummarizer>(host, settings, options);
        summarizer->setActivityHandler(activities.handler());
        return summarizer;
    }
    test::TempDir dir;
    SessionFolders sessions;
    std::shared_ptr<ResponderEngine> engine;
    std::shared_ptr<LanguageEngine> helperEngine;
    LanguageModelHost host;
    SettingsStore settings;
    MeetingGroupStore groups;
    Activities activities;
};

// Tells the two kinds of request apart by the system prompt. A filing request gets a group name
// that no test creates, and anything else gets the summary reply.
std::string answer(const Prompt& prompt)
{
    if (prompt.system && startsWith(*prompt.system, "You file meetings")) return R"({"group": "no such group"})";
    return summaryReply;
}

// Runs the call and hands back a copy of the SummaryError it throws, or nullopt if it returns
// normally. Other exception types are not caught, so they fail the test instead of passing for a
// summary error.
template <typename F>
std::optional<MeetingSummarizer::SummaryError> summaryErrorOf(F&& call)
{
    try {
        call();
    } catch (const MeetingSummarizer::SummaryError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Six short segments fit in one request, so no chunking takes place: chunks stays 0 and the
// activity goes straight from preparing the model to reducing.
TEST(MeetingSummarizer, ASinglePassWritesTheSummaryFilesTheMeetingAndShowsItsSteps)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) {
        if (p.system && startsWith(*p.system, "You file meetings")) return std::string(R"({"group": "LAUNCHES"})");
        return std::string(summaryReply);
    });
    auto folder = rig.sessions.add("2026.03.05-1400", 6);
    MeetingGroup launches = rig.groups.create("Launches").get();
    auto summarizer = rig.make();
    std::vector<std::filesystem::path> changed;
    summarizer->setSessionChangedHandler([&](const std::filesystem::path& f) { changed.push_back(f); });
    // Capturing starts after the set-up, so the counts at the end cover the summary run.
    LogCapture log;

    MeetingSummary written = summarizer->summarize(folder).get();
    auto onDisk = MeetingSummary::decode(test::readText(folder / "summary.json"));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, written);
    EXPECT_EQ(written.model, "scripted-model");
    EXPECT_EQ(written.task, "meeting-summary-v3");
    EXPECT_EQ(written.baseModel, "large-v3");
    EXPECT_EQ(written.source, MeetingSummary::Source::original);
    EXPECT_EQ(written.sourceSegments, 6);
    EXPECT_EQ(written.chunks, 0);
    EXPECT_EQ(written.failedChunks, 0);
    EXPECT_EQ(written.highlights, std::vector<std::int64_t>{1});
    EXPECT_FALSE(written.debugParams);
    EXPECT_FALSE(written.speakerNames);
    // A UTC time to the second, such as 2026-03-05T14:00:00Z, has 10 + 1 + 8 + 1 = 20 characters.
    // The length is checked because the value depends on the clock.
    EXPECT_EQ(written.createdAt.size(), 20u);
    EXPECT_EQ(written.groupTask, "meeting-group-v1");
    EXPECT_EQ(written.groupID, launches.id) << "the reply named the group in other letter case";
    EXPECT_EQ(changed, std::vector<std::filesystem::path>{folder});

    auto lists = rig.activities.lists();
    // The three reports are preparing, reducing and cleared. The ASSERT stops the test here if any
    // is missing, since the lines below index into the lists.
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(lists[0][0].stage.is<SessionActivity::Stage::PreparingModel>());
    EXPECT_TRUE(lists[1][0].stage.is<SessionActivity::Stage::Reducing>());
    EXPECT_FALSE(lists[1][0].fraction);
    EXPECT_TRUE(lists[2].empty());
    EXPECT_EQ(rig.host.snapshot().borrowers, 0) << "no drafts: the borrow ended";
    EXPECT_EQ(test::countOf(log, "summarising 6 segment(s) from original"), 1u);
    EXPECT_EQ(test::countOf(log, "summarised \u00b7 0 chunk(s), 0 failed"), 1u);
}

TEST(MeetingSummarizer, TwoRequestsForOneFolderShareOneRun)
{
    // Holds the first run inside the model until both requests have been made, so the second is
    // certain to meet a run that has not finished. Without the gate the first could end early and
    // a second run would be correct.
    Gate release;
    std::atomic<int> summaries{0};
    SummarizerRig rig([&](const Prompt& p, std::stop_token) {
        if (startsWith(p.user, "Meeting transcript:")) {
            ++summaries;
            release.wait();
        }
        return answer(p);
    });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    auto summarizer = rig.make(false);
    auto first = summarizer->summarize(folder);
    // The check reports busy for ever. A separate run would keep waiting on it, so this future can
    // complete only by joining the first run.
    auto second = summarizer->summarize(folder, [] { return true; });
    release.open();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(summaries.load(), 1);
}

TEST(MeetingSummarizer, TheChoiceOfSegmentsFallsBackToTheOriginalAndAppliesMatchingEdits)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    Transcript transcript = *Transcript::read(folder).transcript;

    CorrectedTranscript corrected{"m", "transcript-correction-v1", "large-v3", "2026-03-05T15:00:00Z",
                                  transcript.segments, 0, std::nullopt};
    corrected.segments[0].text = "corrected first line";
    corrected.segments.pop_back();
    corrected.write(folder);
    EXPECT_EQ(MeetingSummarizer::sourceSegments(transcript, folder).second, MeetingSummary::Source::original)
        << "one segment fewer: ignored";

    // Restores the third segment. The counts now match at 3 and the corrected text is accepted.
    corrected.segments.push_back(transcript.segments.back());
    corrected.write(folder);
    test::writeText(folder / "transcript.edits.json",
                    R"({"edited_from": "2026-03-05T14:00:00Z", "segment_count": 3, "lines": {"1": {"text": "edited"}}, "labels": {}})");
    // Edits are laid over the corrected text: segment 0 keeps its correction, and the edit keyed
    // "1" changes segments[1], so the keys count from zero.
    auto [segments, source] = MeetingSummarizer::sourceSegments(transcript, folder);
    EXPECT_EQ(source, MeetingSummary::Source::corrected);
    EXPECT_EQ(segments[0].text, "corrected first line");
    EXPECT_EQ(segments[1].text, "edited");

    // An edits file applies only if both its source time and its segment count match the
    // transcript. The first case is one second off and the second says 4 segments instead of 3, so
    // either mismatch alone must discard the edit.
    for (const char* stale : {R"({"edited_from": "2026-03-05T14:00:01Z", "segment_count": 3, "lines": {"1": {"text": "x"}}, "labels": {}})",
                              R"({"edited_from": "2026-03-05T14:00:00Z", "segment_count": 4, "lines": {"1": {"text": "x"}}, "labels": {}})"}) {
        test::writeText(folder / "transcript.edits.json", stale);
        EXPECT_EQ(MeetingSummarizer::sourceSegments(transcript, folder).first[1].text, transcript.segments[1].text);
    }
}

TEST(MeetingSummarizer, FailuresBeforeAnyModelIsTouched)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto empty = rig.sessions.add("2026.03.05-1400", 0);
    auto summarizer = rig.make(false);
    bool checked = false;
    // The callback records that it was asked and also answers busy, because the assignment yields
    // true. If it were consulted first, the run would wait instead of failing.
    auto error = summaryErrorOf([&] { summarizer->summarize(empty, [&] { return checked = true; }).get(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::nothingToSummarize);
    EXPECT_FALSE(checked) << "no busy check before the empty transcript is refused";
    EXPECT_EQ(rig.engine->prepares.load(), 0);

    // A folder that does not exist gives a system error and not a SummaryError, so callers have to
    // handle both types.
    EXPECT_THROW(summarizer->summarize(rig.sessions.root() / "2026.03.05-1500").get(), std::system_error);
}

// A run that fails after waiting for transcription but before its job starts must not
// leave its "queued" activity on screen.
TEST(MeetingSummarizer, ARunThatFailsAfterWaitingClearsItsQueuedActivity)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    auto summarizer = rig.make(false);
    summarizer->setEnsureModels([](const std::vector<ModelKey>&) { throw std::runtime_error("download failed"); });
    int checks = 0;
    // The check answers busy for calls 1 and 2 and free on call 3, so the run shows itself as
    // queued before it reaches the failing model download.
    auto error = summaryErrorOf([&] { summarizer->summarize(folder, [&] { return ++checks < 3; }).get(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::modelUnavailable);
    EXPECT_EQ(error->text, "download failed");
    auto lists = rig.activities.lists();
    // Only a lower bound is asserted; what matters is that the first report is queued and the last
    // is empty.
    ASSERT_GE(lists.size(), 2u);
    EXPECT_TRUE(lists.front()[0].stage.is<SessionActivity::Stage::Queued>());
    EXPECT_TRUE(lists.back().empty());
}

// With a draft writer set, the summariser hands its borrow over as a lease instead of ending it. A
// gap between the two could let the host unload the model just before the drafts need it.
TEST(MeetingSummarizer, DraftsTakeTheModelOverWithoutTheBorrowCountFallingToZero)
{
    std::vector<std::int64_t> borrowersSeen;
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    auto summarizer = rig.make(false);
    auto drafts = std::make_shared<RecordingDrafts>();
    summarizer->setDraftWriter(drafts);
    summarizer->summarize(folder).get();
    ASSERT_EQ(drafts->leases.size(), 1u);
    EXPECT_EQ(drafts->startedKinds, (std::vector<DraftWriting::Kind>{DraftWriting::Kind::minutes, DraftWriting::Kind::email}));
    EXPECT_EQ(rig.host.snapshot().borrowers, 1) << "the lease holds the model";
    EXPECT_EQ(rig.engine->unloads.load(), 0) << "never unloaded between the summary and the drafts";
    drafts->leases[0].release();
    EXPECT_EQ(rig.host.snapshot().borrowers, 0);

    // Drafts were started above without touching this setting, so they are on by default. With it
    // off, the second run keeps its own borrow and ends it, and no further lease appears.
    rig.settings.set(Settings::Key::shareDraftsAfterSummary, false);
    std::filesystem::remove(folder / "summary.json");
    summarizer->summarize(folder).get();
    EXPECT_EQ(drafts->leases.size(), 1u);
    EXPECT_EQ(rig.host.snapshot().borrowers, 0);
}

TEST(MeetingSummarizer, DraftsMayGiveTheModelBackAfterTheSummarizerIsGone)
{
    // At quit the summariser goes before the draft writer, whose running draft still holds the lease.
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    auto summarizer = rig.make(false);
    auto drafts = std::make_shared<RecordingDrafts>();
    summarizer->setDraftWriter(drafts);
    summarizer->summarize(folder).get();
    ASSERT_EQ(drafts->leases.size(), 1u);
    // Releasing must work without the summariser, so the lease may not depend on it. The count
    // still has to fall from 1 to 0.
    summarizer.reset();
    drafts->leases[0].release();
    EXPECT_EQ(rig.host.snapshot().borrowers, 0);
}

TEST(MeetingSummarizer, CancellingStopsTheRunClearsTheActivityAndCancelsDrafts)
{
    // The first gate tells the test that the model has been entered, and the second keeps it
    // there, so cancel() lands in the middle of a generation.
    Gate generating, release;
    SummarizerRig rig([&](const Prompt& p, std::stop_token) {
        generating.open();
        release.wait();
        // The stop token is ignored and a valid reply comes back after the cancel. The run itself
        // must notice the cancellation and drop the reply.
        return answer(p);
    });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    auto summarizer = rig.make(false);
    auto drafts = std::make_shared<RecordingDrafts>();
    summarizer->setDraftWriter(drafts);
    LogCapture log;
    auto running = summarizer->summarize(folder);
    generating.wait();
    summarizer->cancel(folder);
    EXPECT_TRUE(rig.activities.lists().back().empty()) << "cleared at once";
    release.open();
    // The future ends with LanguageCancelled and not a SummaryError, so a cancelled run can be
    // told from a failed one.
    EXPECT_THROW(running.get(), LanguageCancelled);
    EXPECT_FALSE(SessionFolders::has(folder, "summary.json"));
    EXPECT_TRUE(rig.activities.lists().back().empty()) << "later progress does not bring it back";
    EXPECT_TRUE(drafts->leases.empty());
    EXPECT_EQ(rig.host.snapshot().borrowers, 0);
    EXPECT_EQ(test::countOf(log, "cancelling in-flight summary"), 1u);

    // A folder with no running summary only cancels its drafts.
    summarizer->cancel(rig.sessions.root() / "2026.03.05-1500");
    EXPECT_EQ(test::countOf(log, "cancelling in-flight summary"), 1u);
}

// The helper throws on its first call and would answer later ones properly. A failure such as a
// missing pairing must still end the whole run, with no summary written and no drafts started.
TEST(MeetingSummarizer, AFatalHelperFailureFailsTheSummaryEvenWhenADraftWasProduced)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 3);
    int calls = 0;
    rig.helperEngine = std::make_shared<ResponderEngine>([&](const Prompt& p, std::stop_token) -> std::string {
        if (++calls == 1) throw HelperError::notPaired();
        return answer(p);
    });
    rig.settings.set(Settings::Key::summaryHelperModel, std::string("claude/default"));
    auto summarizer = rig.make(false);
    bool ensured = false;
    summarizer->setEnsureModels([&](const std::vector<ModelKey>&) { ensured = true; });
    auto drafts = std::make_shared<RecordingDrafts>();
    summarizer->setDraftWriter(drafts);
    auto error = summaryErrorOf([&] { summarizer->summarize(folder).get(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::helperUnavailable);
    // The original helper error travels inside the SummaryError, so a caller can see the precise
    // cause as well as the kind.
    EXPECT_EQ(error->helper, HelperError::notPaired());
    EXPECT_FALSE(ensured) << "a Helper source needs no local model files";
    EXPECT_FALSE(SessionFolders::has(folder, "summary.json"));
    EXPECT_TRUE(drafts->leases.empty());
    EXPECT_EQ(rig.engine->prepares.load(), 0);
}

// Segments alternate between the labels "me" and "them". Here "me" is bound to a person with a
// real name and "them" to one whose stored name is just another label.
TEST(MeetingSummarizer, NamedSpeakersReplaceTheirLabelsInTheMaterialAndAreRecorded)
{
    SummarizerRig rig([](const Prompt& p, std::stop_token) { return answer(p); });
    auto folder = rig.sessions.add("2026.03.05-1400", 4);
    auto people = rig.dir / "Speakers";
    std::filesystem::create_directories(people);
    // The spaces around the name are deliberate: the recorded name and the material must both show
    // it trimmed.
    SpeakerFiles::write({"spk_ana", " Ana ", std::nullopt, false, SpeakerState::named, "", ""}, people);
    SpeakerFiles::write({"spk_gen", "them-3", std::nullopt, false, SpeakerState::named, "", ""}, people);
    Bindings bindings;
    bindings.labels["me"] = {"spk_ana", "manual", std::nullopt, "2026-03-05T14:00:00Z"};
    bindings.labels["them"] = {"spk_gen", "auto", 0.8, "2026-03-05T14:00:00Z"};
    Bindings::write(folder, bindings);

    auto summarizer = rig.make(false, people);
    MeetingSummary written = summarizer->summarize(folder).get();
    EXPECT_EQ(written.speakerNames, (SpeakerNames{{"me", "Ana"}})) << "generic names are left out";
    // No groups are in use, so the first recorded prompt is the summary request. The leading
    // newline in the searches proves that the name stands at the start of a line.
    const std::string material = rig.engine->prompts().at(0).user;
    EXPECT_NE(material.find("\nAna: line number 0"), std::string::npos);
    EXPECT_NE(material.find("\nthem: line number 1"), std::string::npos);
}
