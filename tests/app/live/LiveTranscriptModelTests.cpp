/*
 * Checks the live transcript from two sides: the model, which turns updates into lines, names,
 * rows and a status, and the hand-off, which drives that model from the recording's calls. A
 * session runs through begin, apply and endRecording, and ends with reconcile or a reset; many
 * tests make a call out of turn, or for another session, to show that it is ignored. Observers
 * count notifications, because an unchanged value must not notify. The hand-off tests also log
 * what is passed on to the next hand-off and in which order.
 */
#include "live/LiveTranscriptHandOff.h"
#include "live/LiveTranscriptModel.h"

#include "LiveCopy.h"

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using StatusKind = LiveTranscriptStatus::Kind;
using LiveSegment = Transcript::Segment;

// The parameter liveStart is the line's start as a number and is unrelated to the time constant of
// the same name below.
LiveSegment liveLine(std::string speaker, std::int64_t liveStart, std::int64_t end, std::string text = "words")
{
    return {std::move(speaker), liveStart, end, std::move(text), std::nullopt, std::nullopt};
}

// The base update that tests alter: one final line, a draft by the same speaker starting where
// that line ends, and a print for that speaker. The delay, pause, waiting and stopped fields keep
// their defaults, which read as live.
LiveTranscriptUpdate liveUpdateFor(std::string session)
{
    LiveTranscriptUpdate update;
    update.session = std::move(session);
    update.segments = {liveLine("them-1", 0, 2000)};
    update.drafts = {liveLine("them-1", 2000, 2600)};
    update.drafting = true;
    update.speakersProvisional = true;
    update.prints = {{"them-1", Voiceprint{VoiceSpace::emb256, {1, 0}}}};
    return update;
}

// Reconciling is tested with the id and the status alone, so nothing else is filled in.
Session liveSession(std::string id, SessionStatus status)
{
    Session session;
    session.id = std::move(id);
    session.status = status;
    return session;
}

// A fixed time, so that startedAt can be compared exactly.
const SystemTime liveStart{std::chrono::seconds(1'800'000'000)};

TEST(LiveTranscriptModel, UpdatesOfAnotherSessionOrOfNoneChangeNothing)
{
    LiveTranscriptModel model;
    int told = 0;
    model.segments().observe([&](const auto&) { ++told; });
    // No session has begun yet, so even an update for "a" is dropped. It is not kept for the begin
    // that follows either: the lines are still empty afterwards.
    model.apply(liveUpdateFor("a"));
    model.begin("a", liveStart);
    model.apply(liveUpdateFor("b"));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(model.segments()().empty());
    // The status stays at starting until the first accepted update, which the one for "b" is not.
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::starting));

    model.apply(liveUpdateFor("a"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(model.drafts()().size(), 1u);
    EXPECT_TRUE(model.drafting()());
    EXPECT_TRUE(model.speakersProvisional()());
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::live));
    // The same lists again redraw nothing.
    model.apply(liveUpdateFor("a"));
    EXPECT_EQ(told, 1);
}

// The delay shows from 90 seconds and is rounded up to whole minutes: 89.9 is still live, 90 gives
// 2, and 121 gives 3. The last three rows fix the precedence: a pause hides a delay of 300
// seconds, waiting for the model beats the pause, and stopped beats waiting.
TEST(LiveTranscriptModel, StatusFollowsTheUpdateWhileRecording)
{
    struct Case {
        double behind;
        bool paused, waiting, stopped;
        LiveTranscriptStatus expected;
    };
    const std::vector<Case> cases{
        {89.9, false, false, false, LiveTranscriptStatus::of(StatusKind::live)},
        {90, false, false, false, LiveTranscriptStatus::behind(2)},
        {120, false, false, false, LiveTranscriptStatus::behind(2)},
        {121, false, false, false, LiveTranscriptStatus::behind(3)},
        {300, true, false, false, LiveTranscriptStatus::of(StatusKind::pausedOnBattery)},
        {0, true, true, false, LiveTranscriptStatus::of(StatusKind::waitingForModel)},
        {0, false, true, true, LiveTranscriptStatus::of(StatusKind::unavailable)},
    };
    for (const auto& c : cases) {
        LiveTranscriptModel model;
        model.begin("a", liveStart);
        auto update = liveUpdateFor("a");
        update.behindSeconds = c.behind;
        update.pausedForPower = c.paused;
        update.waitingForModel = c.waiting;
        update.stopped = c.stopped;
        model.apply(update);
        EXPECT_EQ(model.status()(), c.expected) << c.behind;
    }
}

TEST(LiveTranscriptModel, AfterTheRecordingEndsFinalLinesStillArriveButDraftsAndStatusStay)
{
    LiveTranscriptModel model;
    model.setIsOn(true);
    model.begin("a", liveStart);
    model.apply(liveUpdateFor("a"));
    model.setLevel(0.4);
    model.endRecording();
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::finishing));
    // Ending the recording also clears the level set above; otherwise the meter would stay at 0.4.
    EXPECT_EQ(model.level()(), 0);

    // This update still carries a draft, drafting and stopped. While recording, stopped would make
    // the status unavailable; after the end the drafts stay empty and the status stays at
    // finishing.
    auto late = liveUpdateFor("a");
    late.segments.push_back(liveLine("them-2", 2000, 3000));
    late.prints["them-2"] = Voiceprint{VoiceSpace::emb256, {0, 1}};
    late.speakersProvisional = false;
    late.stopped = true;
    model.apply(late);
    // An update replaces the lines instead of adding to them: one held line and two arriving ones
    // leave two, not three.
    EXPECT_EQ(model.segments()().size(), 2u);
    EXPECT_EQ(model.prints()().size(), 2u);
    EXPECT_FALSE(model.speakersProvisional()());
    EXPECT_TRUE(model.drafts()().empty());
    EXPECT_FALSE(model.drafting()());
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::finishing));
    EXPECT_EQ(model.session()(), "a");
}

TEST(LiveTranscriptModel, TheLevelIsKeptOnlyWhileRecordingWithTheSwitchOn)
{
    LiveTranscriptModel model;
    int told = 0;
    model.level().observe([&](const double&) { ++told; });
    model.setIsOn(true);
    model.setLevel(0.5); // before a recording
    model.begin("a", liveStart);
    model.setIsOn(false);
    model.setLevel(0.5); // switch off
    EXPECT_EQ(told, 0);
    model.setIsOn(true);
    // The second 0.5 equals the first, so the two calls tell once.
    model.setLevel(0.5);
    model.setLevel(0.5);
    EXPECT_EQ(told, 1);
    model.endRecording();
    model.setLevel(0.7); // after the recording
    EXPECT_EQ(model.level()(), 0);
}

TEST(LiveTranscriptModel, MarkingUnavailableNeedsTheLiveSessionWhileRecording)
{
    LiveTranscriptModel model;
    int told = 0;
    model.status().observe([&](const auto&) { ++told; });
    model.markUnavailable("a");
    // The status is already starting before begin, so this does not notify; told counts just the
    // one change to unavailable below.
    model.begin("a", liveStart);
    model.markUnavailable("b");
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::starting));
    model.markUnavailable("a");
    model.markUnavailable("a");
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::unavailable));
    EXPECT_EQ(told, 1);
}

// Clearing needs three things: the recording has ended, the list contains this session, and its
// status is no longer pending. Each earlier call to reconcile lacks one of them. Failed and
// cancelled count like done, as no transcription is still to come.
TEST(LiveTranscriptModel, ReconcilingClearsTheLinesOnceTheFullTranscriptionIsNoLongerPending)
{
    for (auto status : {SessionStatus::done, SessionStatus::failed, SessionStatus::cancelled}) {
        LiveTranscriptModel model;
        model.begin("a", liveStart);
        model.apply(liveUpdateFor("a"));
        model.reconcile({liveSession("a", status)}); // still recording
        EXPECT_EQ(model.session()(), "a");
        model.endRecording();
        model.reconcile({liveSession("b", status)}); // absent
        model.reconcile({liveSession("a", SessionStatus::pending)});
        EXPECT_EQ(model.segments()().size(), 1u);
        // The other session's pending status does not hold back the clearing of "a".
        model.reconcile({liveSession("b", SessionStatus::pending), liveSession("a", status)});
        EXPECT_FALSE(model.session()());
        EXPECT_TRUE(model.segments()().empty());
        EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::starting));
    }
}

TEST(LiveTranscriptModel, ResetKeepsTheSwitchTheReasonAndTheModelFailure)
{
    LiveTranscriptModel model;
    model.setIsOn(true);
    model.begin("a", liveStart);
    model.apply(liveUpdateFor("a"));
    model.setUnavailable(LiveSwitchUnavailable::needsWhisper);
    model.setModelFailed(true);
    model.resetIfSession("a"); // during the recording: nothing
    EXPECT_EQ(model.session()(), "a");
    model.endRecording();
    model.resetIfSession("b");
    EXPECT_EQ(model.session()(), "a");
    // Set again after the recording, so that the check at the end rests on the reset alone.
    model.setUnavailable(LiveSwitchUnavailable::needsWhisper);
    model.resetIfSession("a");
    EXPECT_FALSE(model.session()());
    EXPECT_FALSE(model.startedAt()());
    EXPECT_TRUE(model.prints()().empty());
    EXPECT_TRUE(model.isOn()());
    EXPECT_TRUE(model.modelFailed()());
    EXPECT_EQ(model.unavailable()(), LiveSwitchUnavailable::needsWhisper);
    // A new recording starts clean.
    model.begin("c", liveStart);
    EXPECT_FALSE(model.modelFailed()());
    EXPECT_FALSE(model.unavailable()());
}

// Prints alone name nobody; names appear with setKnown. Taken as dot products, "them-2" scores 1
// with ada and 0.6 with nameless, so it is Ada. "them-3" scores 1 with nameless, who has no name
// to show. "them-10" reaches at most 0.8, below the 0.88 threshold, so it is a stranger, and as
// "Voice 4" is taken it becomes "Voice 5".
TEST(LiveTranscriptModel, NamesLiveSpeakersOnlyOnceTheKnownVoicesAreThere)
{
    LiveTranscriptModel model;
    model.begin("a", liveStart);
    auto update = liveUpdateFor("a");
    update.prints = {{"them-10", Voiceprint{VoiceSpace::emb256, {0, 1}}},
                     {"them-2", Voiceprint{VoiceSpace::emb256, {1, 0}}},
                     {"them-3", Voiceprint{VoiceSpace::emb256, {0.6f, 0.8f}}}};
    model.apply(update);
    EXPECT_TRUE(model.names()().empty());

    LiveTranscriptModel::Known known;
    known.voices.candidates = {{"ada", Voiceprint{VoiceSpace::emb256, {1, 0}}},
                               {"nameless", Voiceprint{VoiceSpace::emb256, {0.6f, 0.8f}}}};
    known.voices.names = {{"ada", "Ada"}};
    known.voices.allNames = {"Ada", "Voice 4"};
    known.threshold = 0.88f;
    known.margin = 0.05f;
    model.setKnown(known);
    // "them-2" is Ada; the matched person without a name gets no entry; the stranger the next voice.
    EXPECT_EQ(model.names()(), (std::map<std::string, std::string>{{"them-2", "Ada"}, {"them-10", "Voice 5"}}));
}

TEST(LiveTranscriptModel, TheShownRowsFollowTheLinesAndTheNamesAndEachChangeTellsOnce)
{
    LiveTranscriptModel model;
    std::vector<std::vector<LiveRow>> told;
    model.rows().observe([&](const std::vector<LiveRow>& rows) { told.push_back(rows); });
    const std::string you = ui::LiveCopy::speakerYou();
    // Writes each row as its speaker, with "*" for a draft and "?" for a speaker still pending, so
    // one comparison covers all three fields.
    const auto speakers = [](const std::vector<LiveRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.speaker + (row.isDraft ? "*" : "") + (row.isPending ? "?" : ""));
        return out;
    };

    model.begin("a", liveStart);
    EXPECT_TRUE(told.empty()); // nothing to show yet, so nothing changed
    auto update = liveUpdateFor("a");
    update.segments = {liveLine("me", 0, 900), liveLine("them-1", 1000, 2000)};
    model.apply(update);
    ASSERT_EQ(told.size(), 1u);
    // "me" shows as the user's own label at once, while the other speaker keeps the raw id and
    // stays pending until the known voices arrive.
    EXPECT_EQ(speakers(told.back()), (std::vector<std::string>{you, "them-1?", "them-1*?"}));

    LiveTranscriptModel::Known known;
    known.voices.candidates = {{"ada", Voiceprint{VoiceSpace::emb256, {1, 0}}}};
    known.voices.names = {{"ada", "Ada"}};
    known.threshold = 0.5f;
    // The print of "them-1" equals ada's, so both of that speaker's rows change name, yet
    // observers are told once.
    model.setKnown(known);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(speakers(told.back()), (std::vector<std::string>{you, "Ada", "Ada*"}));

    model.apply(update); // the same update again changes nothing shown
    EXPECT_EQ(told.size(), 2u);

    model.endRecording();
    // The draft row goes as soon as the recording ends; the final lines keep their names.
    EXPECT_EQ(speakers(model.rows()()), (std::vector<std::string>{you, "Ada"}));
    model.reset();
    EXPECT_TRUE(model.rows()().empty());
}

TEST(LiveTranscriptModel, LinesPutFinalLinesBeforeDraftsAtOneTimeAndTheTailReadsTheLastOfEach)
{
    // Both lists arrive out of order and are merged by start. "final" and "draft" both start at
    // 1000, and there the final line comes first.
    const auto lines = LiveTranscriptModel::lines({liveLine("a", 1000, 2000, "final"), liveLine("a", 0, 900, "first")},
                                                  {liveLine("a", 1000, 1500, "draft"), liveLine("a", 500, 600, "early")});
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.segment.text + (l.isDraft ? "*" : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "early*", "final", "draft*"}));
    EXPECT_TRUE(LiveTranscriptModel::lines({}, {}).empty());

    LiveTranscriptModel model;
    EXPECT_EQ(model.tail(), 0);
    model.begin("a", liveStart);
    auto update = liveUpdateFor("a");
    // The first line ends later, at 5000, but the tail takes the end of the last line, 4000, not
    // the latest end.
    update.segments = {liveLine("a", 0, 5000), liveLine("a", 100, 4000)};
    update.drafts = {};
    model.apply(update);
    EXPECT_EQ(model.tail(), 4000);
}

// The recording road's calls, as the transcription side would take them.
class LoggedHandOff : public RecordingHandOff {
public:
    // Kept apart from startsLive so that a test can make live text impossible from the outset, or
    // possible but refused at the start.
    bool live = true;
    bool startsLive = true;
    std::vector<std::string> calls;
    bool canTranscribeLive() override { return live; }
    bool startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>&, StartOffsets) override
    {
        // Logged before the answer, so a refused start shows in the calls too. Just the last part
        // of the path is kept.
        calls.push_back("startLive " + folder.filename().string());
        return startsLive;
    }
    void finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue) override
    {
        calls.push_back("finishLive " + folder.filename().string() + (finalised ? " finalised" : "") +
                        (enqueue ? " enqueue" : ""));
    }
    void setRecording(bool recording) override { calls.push_back(recording ? "recording" : "stopped"); }
    // This call and the next leave no trace in the log, so comparisons of calls say nothing about
    // them.
    void reloadIndex() override {}
    void drainFollowUps(const std::filesystem::path&) override {}
};

class LiveTranscriptHandOffTest : public ::testing::Test {
protected:
    // The switch is turned on because a recording that ends with it off drops its lines, which
    // would defeat the first test.
    LiveTranscriptHandOffTest()
    {
        Settings::registerDefaults(defaults);
        model.setIsOn(true);
    }
    // The hook captures this fixture, so a hand-off must not outlive the test. Every hand-off made
    // here passes its calls to the same next and works on the same model, which is how tests see
    // its effects.
    LiveTranscriptHandOff make()
    {
        LiveTranscriptHandOff::Hooks hooks;
        hooks.startedAt = [] { return liveStart; };
        hooks.loadKnownVoices = [this](const std::string& session) { voicesLoadedFor.push_back(session); };
        return LiveTranscriptHandOff(next, model, defaults, hooks);
    }

    // Must stay above defaults: members are built in the order they are declared, and defaults
    // takes its path from dir.
    test::TempDir dir;
    SettingsStore defaults{dir.path() / "settings.json"};
    std::shared_ptr<LoggedHandOff> next = std::make_shared<LoggedHandOff>();
    LiveTranscriptModel model;
    std::vector<std::string> voicesLoadedFor;
};

TEST_F(LiveTranscriptHandOffTest, ALiveRecordingBeginsTheSessionAndKeepsItsLinesUntilTranscribed)
{
    auto handOff = make();
    handOff.setRecording(true);
    EXPECT_TRUE(handOff.startLive("/s/2026-12-14 10.00.00", {}, {}));
    // The session id is the last part of the folder's path.
    EXPECT_EQ(model.session()(), "2026-12-14 10.00.00");
    EXPECT_EQ(model.startedAt()(), liveStart);
    EXPECT_TRUE(model.isRecording()());
    EXPECT_EQ(voicesLoadedFor, (std::vector<std::string>{"2026-12-14 10.00.00"}));
    handOff.setRecording(false);
    handOff.finishLive("/s/2026-12-14 10.00.00", true, true);
    // The recording was finalised with transcription and the switch on, so the lines remain until
    // the full transcription replaces them.
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::finishing));
    EXPECT_EQ(model.session()(), "2026-12-14 10.00.00");
    // Calls reach the next hand-off in the order they came, with both flags of finishLive
    // unchanged.
    EXPECT_EQ(next->calls, (std::vector<std::string>{"recording", "startLive 2026-12-14 10.00.00", "stopped",
                                                     "finishLive 2026-12-14 10.00.00 finalised enqueue"}));
}

// One missing condition is enough to drop the lines. In the last two rows both finishLive flags
// are true, so it is the setting or the switch that decides. The rows share one model, so each
// pass must leave it without a session for the next.
TEST_F(LiveTranscriptHandOffTest, ARecordingThatWillNotBeTranscribedLeavesNoLines)
{
    struct Case {
        const char* name;
        bool finalised, transcriptionOn, switchOn;
    };
    for (const auto& c : std::vector<Case>{{"not finalised", false, true, true},
                                           {"transcription off", true, false, true},
                                           {"switch off", true, true, false}}) {
        Settings::setTranscriptionEnabled(c.transcriptionOn, defaults);
        model.setIsOn(c.switchOn);
        auto handOff = make();
        handOff.startLive("/s/a", {}, {});
        handOff.finishLive("/s/a", c.finalised, c.finalised);
        EXPECT_FALSE(model.session()()) << c.name;
        EXPECT_FALSE(model.isRecording()()) << c.name;
    }
}

TEST_F(LiveTranscriptHandOffTest, ARefusedOrImpossibleLiveStartSaysWhy)
{
    // Live text is possible here, but the next hand-off refuses to start it, so the session shows
    // unavailable.
    next->startsLive = false;
    auto handOff = make();
    handOff.startLive("/s/a", {}, {});
    EXPECT_EQ(model.status()(), LiveTranscriptStatus::of(StatusKind::unavailable));
    handOff.finishLive("/s/a", true, true);

    // Without live tracks the switch names the reason; ending another recording clears it.
    next->live = false;
    handOff.setRecording(true);
    EXPECT_EQ(model.unavailable()(), LiveSwitchUnavailable::needsWhisper);
    // Only the setting changes between the two calls, so with transcription off that reason is
    // named ahead of the missing Whisper model.
    Settings::setTranscriptionEnabled(false, defaults);
    handOff.setRecording(true);
    EXPECT_EQ(model.unavailable()(), LiveSwitchUnavailable::transcriptionOff);
    handOff.finishLive("/s/b", true, true);
    EXPECT_FALSE(model.unavailable()());
}

} // namespace
} // namespace vellumo
