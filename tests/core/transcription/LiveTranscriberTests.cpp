/*
 * Drives the live transcriber by hand, with scripted engines and sample feeds in place of a model
 * and sound devices. A test feeds audio, waits for a tick, then looks at the engine calls, the
 * saved file, the log and the last published update; finish closes the feeds and, if asked,
 * transcribes what is left. LiveRig holds these parts and the switches that the transcriber's
 * callbacks read, so it has to outlive the transcriber it makes. Saved times count from the start
 * of a track, while published times also include the track's offset. The last test checks on plain
 * data how an update is put together.
 */
#include "../settings/LogCapture.h"
#include "CoordinatorTestSupport.h"
#include "audio/TrackSampleFeed.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/LiveTranscriptAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vellumo {
namespace {

using test::ScriptedDiarizer;
using test::ScriptedEngine;

// A number of samples, not a duration: one second of audio at 16 kHz. Dividing a sample count by
// 16 therefore gives milliseconds.
constexpr std::int64_t second = 16000;

// Submits everything as one 16 kHz mono buffer, so the planner's sample limits apply to count
// directly.
void feedSamples(TrackSampleFeed& feed, std::int64_t count)
{
    feed.submit(AudioBuffer{{16000, 1}, test::speechLike(static_cast<std::size_t>(count))});
}

// Searching backwards from position 0 can match only at the start of the message, which makes this
// a prefix test. The order of the records is kept.
std::vector<PipelineLogRecord> withPrefix(const std::vector<PipelineLogRecord>& records, const std::string& prefix)
{
    std::vector<PipelineLogRecord> found;
    for (const auto& record : records)
        if (record.message.rfind(prefix, 0) == 0) found.push_back(record);
    return found;
}

// One live recording's worth of collaborators, every condition switchable from the test.
struct LiveRig {
    test::TempDir dir;
    // Built from dir, so it must stay declared after it. The folder's name is also what updates
    // carry as their session.
    std::filesystem::path folder = dir / "2026-12-14 10-00-00";
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Left null, drafts are not configured at all; set it before make().
    std::shared_ptr<ScriptedEngine> draftEngine;
    std::shared_ptr<TrackSampleFeed> mic = std::make_shared<TrackSampleFeed>(std::nullopt);
    std::shared_ptr<TrackSampleFeed> system = std::make_shared<TrackSampleFeed>(std::nullopt);
    // The callbacks read these at every call, so a test can flip them between ticks. They are
    // atomic because a callback need not run on the test's thread.
    std::atomic<bool> enabled{true}, wanted{true}, powerHeld{false}, modelReady{true};
    std::atomic<int> modelChecks{0};
    // How many more times the draft engine is reported as not ready before it is handed out.
    std::atomic<int> draftNotReadyCalls{0};
    std::atomic<std::int64_t> clockSeconds{0};
    std::optional<LiveSpeakers> speakers;
    std::vector<LiveTrack> tracks;
    // Guards updates, which the callback fills while the test reads.
    std::mutex mutex;
    std::vector<LiveTranscriptUpdate> updates;

    LiveRig() { std::filesystem::create_directories(folder); }

    // Speakers, tracks and whether there is a draft engine are settled here, so they must be set
    // first. An empty track list gets the microphone and the system track. The callbacks keep a
    // pointer to the rig.
    std::unique_ptr<LiveTranscriber> make()
    {
        if (tracks.empty())
            tracks = {{"mic", "mic.caf", "me", mic}, {"system", "system.caf", "them", system}};
        LiveTranscriber::Configuration c;
        c.dir = folder;
        // The system track starts 1.5 s after the microphone, so a missing or doubled offset shows
        // in the published times.
        c.offsetsMs = [] { return std::map<std::string, std::int64_t>{{"mic", 0}, {"system", 1500}}; };
        c.engine = [this] { return std::static_pointer_cast<PieceTranscribing>(engine); };
        c.speechModelReady = [this] {
            modelChecks++;
            return modelReady.load();
        };
        c.speakers = speakers;
        c.powerHeld = [this] { return powerHeld.load(); };
        c.enabled = [this] { return enabled.load(); };
        c.wanted = [this] { return wanted.load(); };
        c.onUpdate = [this](const LiveTranscriptUpdate& update) {
            std::lock_guard lock(mutex);
            updates.push_back(update);
        };
        if (draftEngine)
            c.draftEngine = [this]() -> std::shared_ptr<PieceTranscribing> {
                if (draftNotReadyCalls > 0) {
                    draftNotReadyCalls--;
                    // This exception means "ask again later"; it must not end drafting as an
                    // engine failure does.
                    throw LiveDraftNotReady();
                }
                return draftEngine;
            };
        // Every reading moves the clock by a second, so a draft pass takes one.
        c.now = [this] { return std::chrono::seconds(clockSeconds++); };
        c.tracks = tracks;
        return std::make_unique<LiveTranscriber>(std::move(c));
    }

    // Returns a copy, so a later update cannot change what a test is looking at. At least one
    // update must have arrived, since back() on an empty vector is undefined.
    LiveTranscriptUpdate last()
    {
        std::lock_guard lock(mutex);
        return updates.back();
    }
    std::size_t updateCount()
    {
        std::lock_guard lock(mutex);
        return updates.size();
    }
};

TEST(LiveTranscriber, CutsPiecesWritesTheFileAfterEachAndTranscribesTheShortRestsAtTheEnd)
{
    test::LogCapture log;
    LiveRig rig;
    auto live = rig.make();
    EXPECT_EQ(rig.updateCount(), 0u) << "nothing is published before the first tick";
    // 40 s is more than the 35 s at which a piece falls due and 10 s is less, so a single tick
    // must cut the microphone only.
    feedSamples(*rig.mic, 40 * second);
    feedSamples(*rig.system, 10 * second);
    live->tickNow().get();

    auto pieces = rig.engine->pieceCalls.values();
    ASSERT_EQ(pieces.size(), 1u) << "the system track has no piece due yet";
    EXPECT_EQ(pieces[0].start, 0);
    EXPECT_GE(pieces[0].count, 400800u);
    EXPECT_LE(pieces[0].count, 559200u);
    // The exact cut depends on the quietest point, so the test takes it from the call and derives
    // the later numbers from it.
    const auto cut = static_cast<std::int64_t>(pieces[0].count);

    auto saved = LiveTranscriptFile::read(rig.folder);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->engine, "scripted");
    EXPECT_EQ(saved->model, "scripted-1");
    EXPECT_EQ(saved->tracks.at("mic").coveredUntilMs, cut / 16);
    EXPECT_EQ(saved->tracks.at("system").coveredUntilMs, 0);

    auto update = rig.last();
    EXPECT_EQ(update.session, "2026-12-14 10-00-00");
    ASSERT_EQ(update.segments.size(), 1u);
    EXPECT_EQ(update.segments[0].speaker, "me");
    EXPECT_EQ(update.segments[0].text, "mic.caf piece 0.");
    EXPECT_EQ(update.segments[0].endMs, cut / 16);
    // The lag is that of the track furthest behind. The microphone has between 5.05 and 14.95 s
    // left and the system track 10 s, so either can be the larger.
    EXPECT_DOUBLE_EQ(update.behindSeconds, static_cast<double>(std::max(40 * second - cut, 10 * second)) / second);
    EXPECT_FALSE(update.stopped);
    EXPECT_FALSE(update.drafting);

    // The two rests go to the engine in track order, the microphone's starting exactly at the cut
    // so that no sample is lost or repeated.
    const auto file = live->finish(true);
    pieces = rig.engine->pieceCalls.values();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].start, cut);
    EXPECT_EQ(static_cast<std::int64_t>(pieces[1].count), 40 * second - cut);
    EXPECT_EQ(pieces[2].start, 0);
    EXPECT_EQ(static_cast<std::int64_t>(pieces[2].count), 10 * second);
    EXPECT_EQ(file.tracks.at("mic").coveredUntilMs, 40000);
    EXPECT_EQ(file.tracks.at("system").coveredUntilMs, 10000);
    EXPECT_EQ(file.tracks.at("mic").language, "de") << "the first language a piece reported";

    // The final update places the system track at its offset.
    update = rig.last();
    ASSERT_EQ(update.segments.size(), 2u) << "the microphone's two pieces read on as one line";
    EXPECT_EQ(update.segments[0].speaker, "me");
    EXPECT_EQ(update.segments[0].endMs, 40000);
    EXPECT_EQ(update.segments[1].speaker, "them");
    // The file says 0 to 10000 ms for the same line; only the update adds the 1500 ms offset.
    EXPECT_EQ(update.segments[1].startMs, 1500);
    EXPECT_EQ(update.segments[1].endMs, 11500);
    EXPECT_DOUBLE_EQ(update.behindSeconds, 0);

    // The feeds are closed.
    feedSamples(*rig.mic, second);
    // Both the late samples and any left from before must be gone once finish has returned.
    EXPECT_TRUE(rig.mic->take(second).samples.empty());
    EXPECT_TRUE(withPrefix(log.records(), "live drafts").empty()) << "no draft pass, no statistics";
}

TEST(LiveTranscriber, AFinalTickLeavesARestLongerThanOnePieceAndFinishWithoutRestCallsNoEngine)
{
    {
        LiveRig rig;
        auto live = rig.make();
        // A tick on empty feeds cuts nothing, so the audio below is first met by finish.
        live->tickNow().get();
        feedSamples(*rig.mic, 20 * second);
        feedSamples(*rig.system, 50 * second); // the final drain tops it up to 36 s: more than a piece
        live->finish(true);
        auto pieces = rig.engine->pieceCalls.values();
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(static_cast<std::int64_t>(pieces[0].count), 20 * second);
        // The rest of the system track stays uncovered, but leaving it is no failure and does not
        // set stopped.
        EXPECT_FALSE(rig.last().stopped);
    }
    {
        LiveRig rig;
        auto live = rig.make();
        feedSamples(*rig.mic, 40 * second);
        live->tickNow().get();
        feedSamples(*rig.system, 10 * second);
        // Without the rest, the 10 s fed after the tick reach no engine, and the returned file
        // equals the one the tick saved.
        const auto file = live->finish(false);
        EXPECT_EQ(rig.engine->pieceCalls.values().size(), 1u);
        EXPECT_EQ(file, *LiveTranscriptFile::read(rig.folder));
        EXPECT_EQ(file.tracks.at("system").coveredUntilMs, 0);
    }
}

TEST(LiveTranscriber, HoldsOffForTheModelThePaneAndPowerAndCatchesUpPieceByPiece)
{
    test::LogCapture log;
    LiveRig rig;
    // The model is missing from the start, so the first two ticks must leave the audio alone. The
    // waiting message is logged on the change, once, not on every tick.
    rig.modelReady = false;
    auto live = rig.make();
    feedSamples(*rig.mic, 100 * second);
    live->tickNow().get();
    live->tickNow().get();
    EXPECT_TRUE(rig.engine->pieceCalls.values().empty());
    EXPECT_TRUE(rig.last().waitingForModel);
    EXPECT_DOUBLE_EQ(rig.last().behindSeconds, 100) << "the lag counts what the feed received";
    EXPECT_EQ(withPrefix(log.records(), "live transcription waiting: speech model not downloaded").size(), 1u);

    rig.modelReady = true;
    live->tickNow().get();
    EXPECT_FALSE(rig.last().waitingForModel);
    EXPECT_EQ(withPrefix(log.records(), "live transcription catching up: speech model downloaded").size(), 1u);
    // Remembered to show at the end that the model is not looked up again, even after the pane and
    // power have been switched.
    const auto checks = rig.modelChecks.load();
    const auto afterModel = rig.engine->pieceCalls.values().size();
    EXPECT_GE(afterModel, 1u);

    // The pane switched off: nothing is taken from the feed, updates keep coming.
    rig.wanted = false;
    const auto received = rig.last().behindSeconds;
    const auto updates = rig.updateCount();
    live->tickNow().get();
    EXPECT_EQ(rig.updateCount(), updates + 1);
    EXPECT_EQ(rig.engine->pieceCalls.values().size(), afterModel);
    // Audio that keeps waiting must not raise the lag, since nothing new has been fed.
    EXPECT_LE(rig.last().behindSeconds, received);

    // On battery with power required: paused, and said so.
    rig.wanted = true;
    rig.powerHeld = true;
    live->tickNow().get();
    EXPECT_TRUE(rig.last().pausedForPower);
    EXPECT_EQ(rig.engine->pieceCalls.values().size(), afterModel);

    rig.powerHeld = false;
    // More ticks than are needed: the 100 s hold at most three pieces of 25 s or more before the
    // rest is too short.
    for (int i = 0; i < 5; ++i) live->tickNow().get();
    std::int64_t covered = 0;
    for (const auto& piece : rig.engine->pieceCalls.values()) {
        EXPECT_EQ(piece.start, covered) << "pieces follow each other without gaps";
        covered += static_cast<std::int64_t>(piece.count);
    }
    // The 560000 samples are the 35 s limit: at least 65 of the 100 s must be covered, or another
    // piece would still be due.
    EXPECT_GT(covered, 100 * second - 560000);
    EXPECT_EQ(rig.modelChecks.load(), checks) << "a found model is not asked for again";
}

TEST(LiveTranscriber, FailuresHaltEverythingOrGiveUpOneTrack)
{
    {
        SCOPED_TRACE("the piece engine fails");
        test::LogCapture log;
        LiveRig rig;
        // Calls are numbered from 0, so the very first piece fails.
        rig.engine->failingPieces = {0};
        auto live = rig.make();
        feedSamples(*rig.mic, 40 * second);
        live->tickNow().get();
        auto stopped = withPrefix(log.records(), "live transcription stopped: ");
        // A failure leaves two records: one marked safe for the log, and a sensitive one that
        // carries the engine's own message.
        ASSERT_EQ(stopped.size(), 2u);
        EXPECT_EQ(stopped[0].privacy, PipelinePrivacy::safe);
        EXPECT_EQ(stopped[0].severity, PipelineSeverity::warn);
        EXPECT_EQ(stopped[1].privacy, PipelinePrivacy::sensitive);
        EXPECT_NE(stopped[1].message.find("piece failed"), std::string::npos);
        // The file is written after a successful piece, and there was none.
        EXPECT_FALSE(std::filesystem::exists(rig.folder / "transcript.live.json"));
        // Removing the model after the halt shows that the halt comes first: the state stays
        // stopped, not waiting, and the 40 s fed now reach no engine. The one call counted below
        // is the failed one.
        rig.modelReady = false;
        feedSamples(*rig.mic, 40 * second);
        live->tickNow().get();
        EXPECT_TRUE(rig.last().stopped);
        EXPECT_FALSE(rig.last().waitingForModel);
        EXPECT_EQ(rig.engine->pieceCalls.values().size(), 1u);
    }
    {
        SCOPED_TRACE("the system feed overflows");
        test::LogCapture log;
        LiveRig rig;
        // This feed holds 1 s, so the 2 s submitted below overflow it. It must be replaced before
        // make(), which puts the feed into the track list.
        rig.system = std::make_shared<TrackSampleFeed>(std::nullopt, 1.0);
        auto live = rig.make();
        feedSamples(*rig.system, 2 * second);
        feedSamples(*rig.mic, 40 * second);
        live->tickNow().get();
        auto full = withPrefix(log.records(), "live: ");
        ASSERT_EQ(full.size(), 1u);
        EXPECT_EQ(full[0].message, "live: system.caf buffer full, leaving the rest for after stop");
        EXPECT_EQ(full[0].severity, PipelineSeverity::warn);
        EXPECT_EQ(rig.engine->pieceCalls.values().size(), 1u) << "the microphone goes on";
        EXPECT_FALSE(rig.last().stopped);
        // Only the microphone's rest counts. The abandoned track would otherwise keep the lag
        // growing although nobody works on it.
        EXPECT_DOUBLE_EQ(rig.last().behindSeconds,
                         static_cast<double>(40 * second - rig.engine->pieceCalls.values()[0].count) / second)
            << "an abandoned track does not count";
    }
    {
        SCOPED_TRACE("transcription switched off");
        test::LogCapture log;
        LiveRig rig;
        auto live = rig.make();
        feedSamples(*rig.mic, 40 * second);
        rig.enabled = false;
        // Two ticks but one message: the reason is logged when the transcriber halts, not again
        // afterwards.
        live->tickNow().get();
        live->tickNow().get();
        EXPECT_EQ(withPrefix(log.records(), "live transcription stopped: transcription turned off").size(), 1u);
        EXPECT_TRUE(rig.last().stopped);
        EXPECT_TRUE(rig.engine->pieceCalls.values().empty());
    }
}

TEST(LiveTranscriber, DraftsWaitForTheirModelRunBetweenPiecesAndStopForGoodOnFailure)
{
    test::LogCapture log;
    LiveRig rig;
    rig.draftEngine = std::make_shared<ScriptedEngine>();
    rig.draftEngine->engineName = "draft";
    // The first request throws, so the first tick has no drafts and the second one drafts the same
    // 5 s.
    rig.draftNotReadyCalls = 1;
    auto live = rig.make();
    feedSamples(*rig.mic, 5 * second);
    live->tickNow().get();
    EXPECT_FALSE(rig.last().drafting);
    EXPECT_TRUE(rig.last().drafts.empty());
    EXPECT_TRUE(log.records().empty()) << "a draft model that is not ready is no failure";

    live->tickNow().get();
    auto update = rig.last();
    EXPECT_TRUE(update.drafting);
    ASSERT_EQ(update.drafts.size(), 1u);
    EXPECT_EQ(update.drafts[0].speaker, "me");
    EXPECT_EQ(update.drafts[0].endMs, 5000);
    // A draft stays apart from the final lines, which come from the other engine.
    EXPECT_TRUE(update.segments.empty());

    // The pane switched off clears the drafts at once.
    rig.wanted = false;
    live->tickNow().get();
    EXPECT_TRUE(rig.last().drafts.empty());
    rig.wanted = true;

    // A due piece goes first; the piece then replaces the draft lines it covers.
    feedSamples(*rig.mic, 40 * second);
    const auto draftCalls = rig.draftEngine->pieceCalls.values().size();
    live->tickNow().get();
    EXPECT_EQ(rig.engine->pieceCalls.values().size(), 1u);

    // With calls numbered from 0, draftCalls is the index of the next one; it and the one after
    // are set to fail.
    rig.draftEngine->failingPieces = {static_cast<int>(draftCalls), static_cast<int>(draftCalls) + 1};
    for (int i = 0; i < 3; ++i) live->tickNow().get();
    auto stopped = withPrefix(log.records(), "live drafts stopped: ");
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].privacy, PipelinePrivacy::safe);
    EXPECT_FALSE(rig.last().drafting);
    EXPECT_TRUE(rig.last().drafts.empty());

    live->finish(false);
    // The colon in the prefix keeps the "live drafts stopped: " records out.
    auto statistics = withPrefix(log.records(), "live drafts: ");
    ASSERT_EQ(statistics.size(), 1u);
    // Only passes that succeeded are counted, not the failed one. Each takes 1 s because the clock
    // moves on by a second at every reading, so mean and worst are equal.
    EXPECT_EQ(statistics[0].message, "live drafts: " + std::to_string(draftCalls) + " pass(es), mean 1.00s, worst 1.00s");
}

// A piece longer than the engine's window is decoded once, for its first window; the rest of it,
// sample for sample, leads the next piece. A window that got through less than half the piece is
// not carried (the next pieces would grow): the piece is decoded whole instead.
TEST(LiveTranscriber, APieceIsDecodedForOneWindowAndWhatItLeftLeadsTheNextPiece)
{
    struct Case {
        const char* name;
        std::int64_t covers;
        bool carried;
    };
    // Both values hold wherever the cut falls between 25.05 and 34.95 s: 22 s is more than half of
    // the longest piece (17.5 s), and 10 s is less than half of the shortest (12.5 s).
    for (const Case& c : {Case{"window ends inside the piece", 22 * second, true},
                          Case{"window covers too little", 10 * second, false}}) {
        SCOPED_TRACE(c.name);
        LiveRig rig;
        rig.engine->firstWindowCovers = c.covers;
        rig.engine->keepSamples = true;
        rig.tracks = {{"mic", "mic.caf", "me", rig.mic}};
        auto live = rig.make();
        // Every sample distinct, so a lost or repeated one shows.
        std::vector<float> track(static_cast<std::size_t>(40 * second));
        for (std::size_t i = 0; i < track.size(); ++i)
            track[i] = 0.25f * std::sin(0.01f * static_cast<float>(i)) + 1e-6f * static_cast<float>(i % 1000);
        rig.mic->submit(AudioBuffer{{16000, 1}, track});
        live->tickNow().get();

        auto calls = rig.engine->pieceCalls.values();
        // What counts as done is the window when the rest is carried, and the whole piece when it
        // was decoded a second time.
        const std::int64_t covered = c.carried ? c.covers : static_cast<std::int64_t>(calls.at(0).count);
        ASSERT_EQ(calls.size(), c.carried ? 1u : 2u);
        EXPECT_TRUE(calls[0].firstWindow);
        EXPECT_GT(static_cast<std::int64_t>(calls[0].count), c.covers) << "the cut rule still makes 25-35 s pieces";
        if (!c.carried) {
            EXPECT_FALSE(calls[1].firstWindow);
            // The second decoding covers the same piece from its start, so the text of the short
            // window must not be kept beside it.
            EXPECT_EQ(calls[1].start, 0);
            EXPECT_EQ(calls[1].count, calls[0].count);
        }
        auto saved = LiveTranscriptFile::read(rig.folder);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->tracks.at("mic").coveredUntilMs, covered / 16);
        EXPECT_EQ(rig.last().segments.back().endMs, covered / 16);

        live->finish(true);
        calls = rig.engine->pieceCalls.values();
        const auto& rest = calls.back();
        EXPECT_FALSE(rest.firstWindow) << "the final rest is decoded whole";
        EXPECT_EQ(rest.start, covered);
        // This must hold before the comparison below, which reads as many samples from track and
        // would run past its end if the rest were longer.
        ASSERT_EQ(static_cast<std::int64_t>(rest.count), 40 * second - covered);
        // Checking the samples and not just their number proves that the carried part was joined
        // in the right order.
        EXPECT_TRUE(std::equal(rest.samples.begin(), rest.samples.end(), track.begin() + covered));
        EXPECT_TRUE(std::equal(calls[0].samples.begin(), calls[0].samples.end(), track.begin()));
        EXPECT_EQ(LiveTranscriptFile::read(rig.folder)->tracks.at("mic").coveredUntilMs, 40000);
    }
}

// Speaker turns in audio handed on are left to the piece that transcribes it: a turn of the first
// piece past what its window decoded would otherwise label lines of the next piece too.
TEST(LiveTranscriber, SpeakerTurnsPastWhatAWindowDecodedWaitForTheNextPiece)
{
    test::LogCapture log;
    LiveRig rig;
    // 20 s is more than half of even the longest piece, so the rest is carried instead of decoding
    // the piece whole.
    rig.engine->firstWindowCovers = 20 * second;
    auto diarizer = std::make_shared<ScriptedDiarizer>();
    Voiceprint a{VoiceSpace::plda128, {1, 0, 0, 0}};
    Voiceprint b{VoiceSpace::plda128, {0, 1, 0, 0}};
    diarizer->pieceOutputs = {
        // The first voice through the whole piece, past the 20 s its window decoded.
        DiarizationOutput{{{"s0", 0, 35}}, {{"s0", a}}},
        // The rest, from 20 s on: the second voice for 5 s, then nobody.
        DiarizationOutput{{{"s0", 0, 5}}, {{"s0", b}}},
    };
    rig.speakers = LiveSpeakers{diarizer, "system"};
    rig.tracks = {{"system", "system.caf", "them", rig.system}};
    auto live = rig.make();
    feedSamples(*rig.system, 40 * second);
    live->tickNow().get();
    // The carried rest and the untouched audio make one last piece of 20 s, which uses the second
    // scripted output.
    live->finish(true);
    ASSERT_EQ(diarizer->pieceCalls.load(), 2);
    std::vector<std::string> after;
    // 1500 is the track's offset and 20000 the end of the first window. Had the first voice's turn
    // been kept to its end, it would cover 15 s here against 5 s of the second voice, and the
    // lines would get the wrong label.
    for (const auto& segment : rig.last().segments)
        if (segment.startMs >= 1500 + 20000) after.push_back(segment.speaker);
    ASSERT_FALSE(after.empty());
    for (const auto& speaker : after) EXPECT_EQ(speaker, "them-2");
}

TEST(LiveTranscriber, LiveSpeakersKeepOneLabelAcrossPieces)
{
    test::LogCapture log;
    LiveRig rig;
    auto diarizer = std::make_shared<ScriptedDiarizer>();
    Voiceprint a{VoiceSpace::plda128, {1, 0, 0, 0}};
    Voiceprint b{VoiceSpace::plda128, {0, 1, 0, 0}};
    // Almost the same direction as a and nearly at right angles to b, so it can only belong to the
    // first voice.
    Voiceprint aAgain{VoiceSpace::plda128, {0.99f, 0.05f, 0, 0}};
    diarizer->pieceOutputs = {
        DiarizationOutput{{{"s0", 0, 10}, {"s1", 12, 20}}, {{"s0", a}, {"s1", b}}},
        // The next piece's ids mean nothing: its "s1" is the first voice again.
        DiarizationOutput{{{"s1", 0, 30}}, {{"s1", aAgain}}},
        std::nullopt,
    };
    rig.speakers = LiveSpeakers{diarizer, "system"};
    rig.tracks = {{"mic", "mic.caf", "me", rig.mic}, {"system", "system.caf", "them", rig.system}};
    auto live = rig.make();
    // One tick cuts exactly two pieces: after the first at least 35.05 s remain, which is still
    // due, and after the second at most 19.9 s.
    feedSamples(*rig.system, 70 * second);
    feedSamples(*rig.mic, 5 * second);
    live->tickNow().get();
    ASSERT_EQ(diarizer->pieceCalls.load(), 2) << "only the system track is diarized";

    auto update = rig.last();
    EXPECT_TRUE(update.speakersProvisional);
    std::vector<std::string> systemLabels;
    for (const auto& segment : update.segments)
        if (segment.speaker != "me") systemLabels.push_back(segment.speaker);
    // In the first piece s0 speaks for 10 s and s1 for 8 s, so its line goes to the first voice.
    // The second piece's "s1" must be matched by voiceprint, or it would take the other label.
    EXPECT_EQ(systemLabels, (std::vector<std::string>{"them-1", "them-1"}));
    // The second voice keeps its print although no line carries its label.
    EXPECT_EQ(update.prints.size(), 2u);
    EXPECT_TRUE(update.prints.count("them-1"));
    EXPECT_TRUE(update.prints.count("them-2"));

    // A piece the diarizer fails on adds no speakers; the finish releases the diarizer.
    feedSamples(*rig.system, 40 * second);
    live->tickNow().get();
    auto skipped = withPrefix(log.records(), "live speaker detection skipped a piece: ");
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[1].privacy, PipelinePrivacy::sensitive);
    // The prints gathered so far survive the failed piece unchanged.
    EXPECT_EQ(rig.last().prints, update.prints);
    live->finish(false);
    EXPECT_EQ(diarizer->releases.load(), 1);
}

TEST(LiveTranscriptAssembly, PlacesTracksAndMeasuresTheLag)
{
    // Received audio is a sample count and covered audio is in milliseconds, so the lag is
    // received / 16000 - coveredMs / 1000.
    auto track = [](std::string key, std::string speaker, std::int64_t received, std::int64_t coveredMs, bool abandoned) {
        LiveTranscriptAssembly::Track t;
        t.key = std::move(key);
        t.speaker = std::move(speaker);
        t.receivedTotal = received;
        t.saved.coveredUntilMs = coveredMs;
        t.abandoned = abandoned;
        return t;
    };
    struct Case {
        const char* name;
        std::vector<LiveTranscriptAssembly::Track> tracks;
        double behind;
        bool stopped;
    };
    // 1'600'000 samples are 100 s; with 60 s covered the lag is 40. Abandoned tracks do not count,
    // and when no track is left the update says stopped. With several tracks the largest lag wins:
    // 40 s against 20 - 10 = 10.
    const std::vector<Case> cases{
        {"no tracks", {}, 0, true},
        {"both abandoned", {track("mic", "me", 1'600'000, 0, true), track("system", "them", 900'000, 0, true)}, 0, true},
        {"one behind by 40 s", {track("mic", "me", 1'600'000, 60'000, false)}, 40, false},
        {"ahead counts as 0", {track("mic", "me", 16'000, 60'000, false)}, 0, false},
        {"the most behind", {track("mic", "me", 320'000, 10'000, false), track("system", "them", 640'000, 0, false)}, 40,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveTranscriptAssembly::State state;
        state.tracks = c.tracks;
        auto update = LiveTranscriptAssembly::assemble(state);
        EXPECT_DOUBLE_EQ(update.behindSeconds, c.behind);
        EXPECT_EQ(update.stopped, c.stopped);
    }

    LiveTranscriptAssembly::State state;
    state.session = "s";
    state.offsetsMs = {{"system", 1500}};
    state.tracks = {track("mic", "me", 0, 0, false), track("system", "them", 0, 0, false)};
    // Saved segments are in milliseconds and the draft below is in seconds; both have to end up on
    // the same time line.
    state.tracks[0].saved.segments = {{0, 1000, "Hello.", {}, {}}};
    state.tracks[1].saved.segments = {{2000, 3000, "Hi.", {}, {}}};
    state.tracks[1].draft = {{4.0, 5.0, "Maybe", {}, {}}};
    // All four conditions are set at once to show which one wins: only stopped may appear in the
    // update.
    state.halted = true;
    state.waitingForModel = true;
    state.paused = true;
    state.off = true;
    auto update = LiveTranscriptAssembly::assemble(state);
    ASSERT_EQ(update.segments.size(), 2u);
    EXPECT_EQ(update.segments[0].startMs, 0) << "a track missing from the offsets starts at 0";
    EXPECT_EQ(update.segments[1].startMs, 3500);
    EXPECT_EQ(update.segments[1].endMs, 4500);
    EXPECT_EQ(update.segments[1].speaker, "them");
    ASSERT_EQ(update.drafts.size(), 1u);
    // 4.0 s become 4000 ms, and the offset of 1500 applies to drafts as it does to final lines.
    EXPECT_EQ(update.drafts[0].startMs, 5500);
    EXPECT_TRUE(update.stopped);
    EXPECT_FALSE(update.waitingForModel) << "a halted transcriber waits for nothing";
    EXPECT_FALSE(update.pausedForPower) << "the pane being off wins over power";
    EXPECT_FALSE(update.speakersProvisional);
    EXPECT_TRUE(update.prints.empty());
}

} // namespace
} // namespace vellumo
