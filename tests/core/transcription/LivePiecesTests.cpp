/*
 * Tests the small parts of live transcription one by one, without an engine: where audio is cut
 * into pieces, which track gets the next draft, how finished lines are saved, and which status is
 * shown. The planner and the schedule work on 16 kHz sample counts, and the schedule is handed its
 * time, so both can be checked at exact limits. The saved file is checked down to its bytes and
 * through a real folder, including damaged content and a failing write.
 */
#include "transcription/LiveDraftSchedule.h"
#include "transcription/LivePiecePlanner.h"
#include "transcription/LiveTranscriptFile.h"
#include "transcription/LiveTranscriptStatus.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

// The samples alternate between 0.5 and -0.5, so every stretch is equally loud and only silence
// added by a test can attract a cut.
std::vector<float> loud(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    return samples;
}

// A piece falls due above 35 s, that is 560'000 samples, not at that number itself. In even
// silence the earliest place wins: 25 s, or 400'000 samples, plus 800. Of the 560'001 samples
// appended, 159'201 then stay in the buffer.
TEST(LivePiecePlanner, CutsDuePiecesAtTheQuietestPoint)
{
    LivePiecePlanner planner;
    planner.append(std::vector<float>(560'000, 0.0f));
    EXPECT_FALSE(planner.hasDuePiece());
    planner.append(std::vector<float>(1, 0.0f));
    ASSERT_TRUE(planner.hasDuePiece());
    LivePiece silent = planner.nextPiece();
    EXPECT_EQ(silent.start, 0);
    EXPECT_EQ(silent.samples.size(), 400'800u);
    EXPECT_EQ(planner.handedOut, 400'800);
    EXPECT_EQ(planner.buffer.size(), 159'201u);

    LivePiecePlanner quietAt500k;
    // The only quiet stretch is 1'600 samples long, and the cut falls in its middle: 500'000 +
    // 800.
    std::vector<float> audio = loud(600'000);
    for (std::size_t i = 500'000; i < 501'600; ++i)
        audio[i] = 0;
    quietAt500k.append(audio);
    EXPECT_EQ(quietAt500k.nextPiece().samples.size(), 500'800u);

    // Handing out nothing gives an empty piece at the current position and moves nothing. Handing
    // out the whole buffer is how a rest too short to be due gets flushed: 600'000 - 500'800 =
    // 99'200 samples.
    LivePiece empty = quietAt500k.handOut(0);
    EXPECT_EQ(empty.start, 500'800);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(quietAt500k.handedOut, 500'800);
    LivePiece tail = quietAt500k.handOut(static_cast<std::int64_t>(quietAt500k.buffer.size()));
    EXPECT_EQ(tail.start, 500'800);
    EXPECT_EQ(tail.samples.size(), 99'200u);
}

TEST(LiveDraftSchedule, PicksAudibleTracksInTurnAfterTheirCoolDown)
{
    using Instant = LiveDraftSchedule::Instant;
    std::vector<float> speech = loud(40'000);
    std::vector<float> shortSpeech = loud(30'400); // 1.9 s
    std::vector<float> silence(40'000, 0.0f);

    LiveDraftSchedule schedule;
    // A candidate holds the track, the sample at which its pending audio begins, and that audio.
    std::vector<LiveDraftSchedule::Candidate> both{{0, 0, speech}, {1, 0, speech}};
    EXPECT_EQ(schedule.pick(both, Instant(100s)), 0);
    // The turn passes on inside pick itself, so a second call at the same instant reaches the
    // other track.
    EXPECT_EQ(schedule.nextTrack, 1);
    EXPECT_EQ(schedule.pick(both, Instant(100s)), 1);

    LiveDraftSchedule fresh;
    // Neither track qualifies: one is loud but too short at 1.9 s, the other lasts 2.5 s but is
    // silent.
    EXPECT_EQ(fresh.pick({{0, 0, shortSpeech}, {1, 0, silence}}, Instant(0s)), std::nullopt);

    // A draft that took 2 s rests 6 s; one that took 1 s rests the minimum 4 s.
    LiveDraftSchedule cooling;
    // The rest is three times the draft's duration, and it counts from the stored instant: 10 + 6
    // = 16, so 15 s is refused and 16 s accepted. Three times 1 s would be less than the 4 s
    // minimum, which gives 14 s as the limit for the second track.
    cooling.last[0] = {Instant(10s), 2s, 0};
    cooling.last[1] = {Instant(10s), 1s, 0};
    EXPECT_EQ(cooling.pick({{0, 0, speech}}, Instant(15s)), std::nullopt);
    EXPECT_EQ(cooling.pick({{0, 0, speech}}, Instant(16s)), 0);
    EXPECT_EQ(cooling.pick({{1, 0, speech}}, Instant(13'999ms)), std::nullopt);
    EXPECT_EQ(cooling.pick({{1, 0, speech}}, Instant(14s)), 1);

    // Only the part not drafted yet must be audible; a buffer drafted to its end waits.
    std::vector<float> loudThenSilent = loud(40'000);
    std::fill(loudThenSilent.begin() + 20'000, loudThenSilent.end(), 0.0f);
    LiveDraftSchedule drafted;
    // With the first 20'000 samples drafted, what remains is silent, so the loud beginning must
    // not count again.
    drafted.last[0] = {Instant(0s), 0s, 20'000};
    EXPECT_EQ(drafted.pick({{0, 0, loudThenSilent}}, Instant(10s)), std::nullopt);
    drafted.last[0].upTo = 40'000;
    EXPECT_EQ(drafted.pick({{0, 0, speech}}, Instant(10s)), std::nullopt);
    // Final pieces overtook the last draft: the whole pending buffer is fresh.
    drafted.last[0].upTo = 10'000;
    // The pending audio begins at 50'000, beyond the 10'000 drafted so far, so no part of the
    // buffer may be skipped.
    EXPECT_EQ(drafted.pick({{0, 50'000, speech}}, Instant(10s)), 0);
}

// Times are cut down to whole milliseconds, never rounded up: 1.2345 s becomes 1234 and 4.0009 s
// becomes 4000. A record without a language leaves the choice open; once "en" is set, the later
// "de" does not replace it.
TEST(LiveTranscriptFile, RecordsTruncatedMillisecondsAndKeepsTheFirstLanguage)
{
    LiveTranscriptFile::Track track;
    track.record({{1.2345, 2.0, "hello", 0.9f, 0.5f}}, std::nullopt, 2.5);
    track.record({{2.5, 3.0, "there", {}, {}}}, std::string("en"), 3.0);
    track.record({{3.0, 4.0, "wieder", {}, {}}}, std::string("de"), 4.0009);
    EXPECT_EQ(track.language, "en");
    EXPECT_EQ(track.coveredUntilMs, 4000);
    EXPECT_EQ(track.segments[0].startMs, 1234);
    EXPECT_EQ(track.segments[0].endMs, 2000);
    auto back = track.transcriptSegments();
    EXPECT_DOUBLE_EQ(back[0].start, 1.234);
    EXPECT_EQ(back[0].confidence, 0.9f);
    EXPECT_EQ(back[1].text, "there");
}

TEST(LiveTranscriptFile, EncodesCompactSortedAndRoundTripsThroughTheFolder)
{
    LiveTranscriptFile unused{"", "", {{"mic", {}}}};
    // A missing language leaves out its key instead of writing null.
    EXPECT_EQ(unused.encode(), R"({"engine":"","model":"","tracks":{"mic":{"covered_until_ms":0,"segments":[]}}})");

    LiveTranscriptFile file{"whisper-cpp-turbo", "whisper-large-v3-turbo", {}};
    // The system track goes in first but is written after mic, because keys are sorted. The float
    // 0.9f must appear as 0.9, without the extra digits of its exact value.
    file.tracks["system"].record({{0.5, 1.25, "hi", 0.9f, {}}}, std::string("en"), 1.5);
    file.tracks["mic"].record({}, std::nullopt, 0.0);
    EXPECT_EQ(file.encode(),
              R"({"engine":"whisper-cpp-turbo","model":"whisper-large-v3-turbo","tracks":{"mic":{"covered_until_ms":0,)"
              R"("segments":[]},"system":{"covered_until_ms":1500,"language":"en","segments":[{"confidence":0.9,)"
              R"("end_ms":1250,"start_ms":500,"text":"hi"}]}}})");

    test::TempDir dir;
    EXPECT_FALSE(LiveTranscriptFile::read(dir.path()));
    LiveTranscriptFile::remove(dir.path()); // nothing there: no failure
    file.write(dir.path());
    EXPECT_EQ(LiveTranscriptFile::read(dir.path()), file);
    LiveTranscriptFile::remove(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "transcript.live.json"));
}

TEST(LiveTranscriptFile, DecodingNeedsEveryRequiredKeyAndIgnoresUnknownOnes)
{
    EXPECT_TRUE(LiveTranscriptFile::decode(R"({"engine":"e","model":"m","tracks":{},"extra":1})"));
    // Each entry breaks one thing: a missing engine, tracks, covered_until_ms, segments or segment
    // text, a fractional millisecond count, or no JSON at all.
    for (const char* broken : {
             R"({"model":"m","tracks":{}})",
             R"({"engine":"e","model":"m"})",
             R"({"engine":"e","model":"m","tracks":{"mic":{"segments":[]}}})",
             R"({"engine":"e","model":"m","tracks":{"mic":{"covered_until_ms":1}}})",
             R"({"engine":"e","model":"m","tracks":{"mic":{"covered_until_ms":1,"segments":[{"start_ms":0,"end_ms":1}]}}})",
             R"({"engine":"e","model":"m","tracks":{"mic":{"covered_until_ms":1.5,"segments":[]}}})",
             "not json",
         })
        EXPECT_FALSE(LiveTranscriptFile::decode(broken)) << broken;

    test::TempDir dir;
    // A file that stops halfway reads as no file instead of throwing.
    test::writeText(dir / "transcript.live.json", "{\"engine\":");
    EXPECT_FALSE(LiveTranscriptFile::read(dir.path()));
}

TEST(LiveTranscriptFile, AFailedWriteThrowsAndKeepsTheEarlierFile)
{
    test::TempDir dir;
    LiveTranscriptFile first{"e", "m", {}};
    // The first write must come before the override, which makes the later one fail. The override
    // is declared after the file system it points to, so it is undone first.
    first.write(dir.path());
    test::FaultyFileSystem faulty;
    faulty.failOperation("writeFileAtomically");
    FileSystem::Override use(faulty);
    EXPECT_THROW((LiveTranscriptFile{"e2", "m", {}}.write(dir.path())), std::system_error);
    EXPECT_EQ(LiveTranscriptFile::read(dir.path()), first);
}

// The order is stopped, waiting for the model, paused on battery, behind, live. Falling behind
// shows from 90 s on, in minutes rounded up: 90 and 120 s give 2, 121 s gives 3. A lag that is not
// a number counts as live.
TEST(LiveTranscriptStatus, FirstRuleThatApplies)
{
    using Kind = LiveTranscriptStatus::Kind;
    struct Case {
        LiveTranscriptUpdate update;
        LiveTranscriptStatus status;
    };
    auto update = [](double behind, bool paused, bool waiting, bool stopped) {
        LiveTranscriptUpdate u;
        u.behindSeconds = behind;
        u.pausedForPower = paused;
        u.waitingForModel = waiting;
        u.stopped = stopped;
        return u;
    };
    std::vector<Case> cases{
        {update(89.9, false, false, false), LiveTranscriptStatus::of(Kind::live)},
        {update(90, false, false, false), LiveTranscriptStatus::behind(2)},
        {update(120, false, false, false), LiveTranscriptStatus::behind(2)},
        {update(121, false, false, false), LiveTranscriptStatus::behind(3)},
        {update(std::nan(""), false, false, false), LiveTranscriptStatus::of(Kind::live)},
        {update(500, true, false, false), LiveTranscriptStatus::of(Kind::pausedOnBattery)},
        {update(500, true, true, false), LiveTranscriptStatus::of(Kind::waitingForModel)},
        {update(0, false, true, true), LiveTranscriptStatus::of(Kind::unavailable)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveTranscriptStatus::from(c.update), c.status) << c.update.behindSeconds;
    // The minutes take part in the comparison; otherwise the table above could not tell 2 from 3.
    EXPECT_NE(LiveTranscriptStatus::behind(2), LiveTranscriptStatus::behind(3));
}

} // namespace
} // namespace vellumo
