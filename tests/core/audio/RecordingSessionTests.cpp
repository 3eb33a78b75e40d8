#include "audio/LiveSpool.h"
#include "audio/RecordingSession.h"
#include "audio/TrackSampleFeed.h"
#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "sessions/SessionStore.h"
#include "AudioTestSupport.h"
#include "GeneratedTrackRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellumo;
using namespace vellumo::test;
using namespace std::chrono_literals;

namespace {

class CollectingTarget : public PipelineLogTarget {
public:
    void write(const PipelineLogRecord& record) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    std::vector<PipelineLogRecord> records()
    {
        PipelineLog::flush();
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages(PipelineSeverity severity, PipelinePrivacy privacy = PipelinePrivacy::safe)
    {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            if (r.severity == severity && r.privacy == privacy) {
                out.push_back(r.message);
            }
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<PipelineLogRecord> records_;
};

// A recording set up with generated-buffer recorders, a manual clock and a captured log.
struct Rig {
    TempDir dir;
    ManualClock clock{*Iso8601::parse("2025-03-04T09:30:00Z")};
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<GeneratedTrackRecorder> mic =
        std::make_shared<GeneratedTrackRecorder>("mic", OpusTrackFile::Settings::microphone(), true, calls);
    std::shared_ptr<GeneratedTrackRecorder> system =
        std::make_shared<GeneratedTrackRecorder>("system", OpusTrackFile::Settings::systemAudio(), false, calls);
    std::shared_ptr<CollectingTarget> log = std::make_shared<CollectingTarget>();

    Rig() { PipelineLog::install({log}); }
    ~Rig() { PipelineLog::install({}); }

    std::filesystem::path root() const { return dir / "Sessions"; }
    std::unique_ptr<RecordingSession> session(bool live)
    {
        return std::make_unique<RecordingSession>(root(), mic, system, live, clock, dir / "spool");
    }
    // `seconds` of a 440 Hz tone in buffers of 10 ms, stamped from `first` on.
    static void record(GeneratedTrackRecorder& recorder, AudioFormat format, double seconds, SystemTime first)
    {
        const auto frames = static_cast<std::size_t>(format.sampleRate / 100);
        const auto buffers = static_cast<std::size_t>(seconds * 100);
        for (std::size_t i = 0; i < buffers; ++i) {
            recorder.deliver(sineBuffer(format, frames, 440, 0.3, i * frames), first + i * 10ms);
        }
    }
};

} // namespace

// A whole recording: the folder, the system track started before the microphone, start
// offsets measured between the first buffers, live feeds, and "meta.json" on stop.
TEST(RecordingSession, RecordsBothTracksAndWritesTheirMetadata)
{
    Rig rig;
    auto session = rig.session(true);
    const SystemTime started = rig.clock.now();
    EXPECT_EQ(session->startedAt(), started);
    EXPECT_EQ(session->dir(), rig.root() / SessionStore::folderName(started));
    EXPECT_TRUE(std::filesystem::is_directory(session->dir()));

    const std::string name = session->dir().filename().string();
    ASSERT_EQ(session->liveTracks().size(), 2u);
    const LiveTrack& micTrack = session->liveTracks()[0];
    const LiveTrack& systemTrack = session->liveTracks()[1];
    EXPECT_EQ(micTrack.key, "mic");
    EXPECT_EQ(micTrack.file, "mic.opus");
    EXPECT_EQ(micTrack.speaker, "me");
    EXPECT_EQ(systemTrack.key, "system");
    EXPECT_EQ(systemTrack.file, "system.opus");
    EXPECT_EQ(systemTrack.speaker, "them");
    EXPECT_EQ(micTrack.feed->spoolPath(), rig.dir / "spool" / (name + "-mic.pcm"));
    EXPECT_EQ(systemTrack.feed->spoolPath(), rig.dir / "spool" / (name + "-system.pcm"));

    session->start();
    EXPECT_EQ(*rig.calls, (std::vector<std::string>{"system.start", "mic.start"}));
    EXPECT_EQ(rig.mic->feed(), micTrack.feed);
    EXPECT_EQ(rig.system->feed(), systemTrack.feed);
    // The system audio reaches the microphone's meter.
    EXPECT_EQ(rig.system->levelSink(), rig.mic->levelRoute());

    EXPECT_EQ(session->startOffsetsMs(), (std::map<std::string, std::int64_t>{{"mic", 0}, {"system", 0}}));
    Rig::record(*rig.system, {48000, 2}, 2, started + 100ms);
    EXPECT_EQ(session->startOffsetsMs(), (std::map<std::string, std::int64_t>{{"mic", 0}, {"system", 0}}));
    Rig::record(*rig.mic, {48000, 1}, 2, started + 350ms);
    EXPECT_EQ(session->startOffsetsMs(), (std::map<std::string, std::int64_t>{{"mic", 250}, {"system", 0}}));
    ASSERT_TRUE(session->inputLevel());
    EXPECT_EQ(session->inputLevel()->barIndex, 20u);
    EXPECT_GT(session->inputLevel()->level, 0.5);

    rig.clock.advance(std::chrono::milliseconds(3599700));
    const auto result = session->finalise();
    EXPECT_EQ(result, RecordingSession::Finalisation::complete());
    EXPECT_EQ(rig.calls->back(), "system.stop");
    EXPECT_EQ((*rig.calls)[2], "mic.stop");
    EXPECT_FALSE(rig.mic->feed());
    EXPECT_FALSE(rig.system->feed());

    const SessionMeta meta = SessionMeta::read(session->dir());
    ASSERT_TRUE(meta.id);
    EXPECT_EQ(meta.id->rfind("mtg_", 0), 0u);
    EXPECT_EQ(meta.started, started);
    EXPECT_EQ(meta.ended, started + 3599s); // whole seconds in the file
    EXPECT_EQ(meta.durationSeconds, 3599);
    EXPECT_EQ(meta.tracks, (std::vector<SessionMeta::Track>{{"mic", "mic.opus", "me", 250},
                                                           {"system", "system.opus", "them", 0}}));
    EXPECT_EQ(readTrack(session->dir() / "mic.opus").frames(), 96000u);
    const ReadTrack system = readTrack(session->dir() / "system.opus");
    EXPECT_EQ(system.channels, 2);
    EXPECT_EQ(system.frames(), 96000u);

    // The feeds stay open for their consumer and hold every sample at 16 kHz.
    EXPECT_EQ(micTrack.feed->take(1 << 20).samples.size(), 32000u);
    EXPECT_EQ(systemTrack.feed->take(1 << 20).samples.size(), 32000u);

    EXPECT_EQ(rig.log->messages(PipelineSeverity::info),
              (std::vector<std::string>{"recording started", "meta.json written · 3599s"}));
    // Both tracks went quiet an hour before the stop.
    EXPECT_EQ(rig.log->messages(PipelineSeverity::warn),
              (std::vector<std::string>{"mic track: no audio for the last 3597s",
                                        "system track: no audio for the last 3597s"}));
    for (const auto& record : rig.log->records()) {
        EXPECT_EQ(record.session, name);
        EXPECT_EQ(record.stage, PipelineStage::recording);
    }
}

TEST(RecordingSession, WithoutLiveTranscriptionGivesNoFeeds)
{
    Rig rig;
    rig.mic->setFeed(std::make_shared<TrackSampleFeed>(std::nullopt)); // left over from before
    auto session = rig.session(false);
    EXPECT_TRUE(session->liveTracks().empty());
    session->start();
    EXPECT_FALSE(rig.mic->feed());
    EXPECT_FALSE(rig.system->feed());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "spool"));
}

TEST(RecordingSession, AFailedStartLeavesNoTrackRunning)
{
    {
        Rig rig;
        rig.system->failNextStart();
        auto session = rig.session(false);
        EXPECT_THROW(session->start(), std::runtime_error);
        EXPECT_EQ(*rig.calls, std::vector<std::string>{"system.start"}); // the microphone is never started
    }
    {
        Rig rig;
        rig.mic->failNextStart();
        auto session = rig.session(false);
        EXPECT_THROW(session->start(), std::runtime_error);
        EXPECT_EQ(*rig.calls, (std::vector<std::string>{"system.start", "mic.start", "system.stop"}));
        EXPECT_FALSE(rig.system->isRecording());
    }
}

// One silent track no longer costs the other: "meta.json" lists the track that recorded, and
// only a recording without any audio is left without one.
TEST(RecordingSession, KeepsTheTrackThatRecordedWhenTheOtherIsSilent)
{
    {
        Rig rig;
        auto session = rig.session(false);
        session->start();
        const SystemTime started = session->startedAt();
        Rig::record(*rig.mic, {48000, 1}, 1, started + 400ms);
        rig.clock.advance(2s);
        EXPECT_EQ(session->finalise(), RecordingSession::Finalisation::incomplete({"system"}, true));
        const SessionMeta meta = SessionMeta::read(session->dir());
        EXPECT_EQ(meta.tracks, (std::vector<SessionMeta::Track>{{"mic", "mic.opus", "me", 0}}));
        EXPECT_EQ(meta.durationSeconds, 2);
        EXPECT_EQ(rig.log->messages(PipelineSeverity::warn),
                  std::vector<std::string>{"recording finalised with missing audio: system"});
        EXPECT_TRUE(rig.log->messages(PipelineSeverity::error).empty());
    }
    {
        Rig rig;
        auto session = rig.session(false);
        session->start();
        rig.clock.advance(2s);
        EXPECT_EQ(session->finalise(), RecordingSession::Finalisation::incomplete({"mic", "system"}, false));
        EXPECT_FALSE(std::filesystem::exists(session->dir() / "meta.json"));
        EXPECT_EQ(rig.log->messages(PipelineSeverity::error),
                  std::vector<std::string>{"recording finalised with missing audio: mic, system"});
    }
}

TEST(RecordingSession, WarnsOfFailedWritesAndOfASilentEnd)
{
    struct Case {
        std::chrono::milliseconds silentFor;
        bool warns;
    } cases[] = {{10000ms, false}, {10900ms, true}};
    for (const auto& c : cases) {
        Rig rig;
        auto session = rig.session(false);
        session->start();
        const SystemTime started = session->startedAt();
        Rig::record(*rig.system, {48000, 2}, 0.1, started);
        Rig::record(*rig.mic, {48000, 1}, 0.1, started);
        rig.system->deliverFailing(started + 90ms);
        rig.clock.setNow(started + 90ms + c.silentFor);
        EXPECT_EQ(session->finalise(), RecordingSession::Finalisation::complete());
        std::vector<std::string> expected = {"system track: 1 of 11 buffer writes failed"};
        if (c.warns) {
            expected.insert(expected.begin(), "mic track: no audio for the last 10s");
            expected.push_back("system track: no audio for the last 10s");
        }
        EXPECT_EQ(rig.log->messages(PipelineSeverity::warn), expected);
    }
}

TEST(RecordingSession, StartOffsetsFromTheEarlierTrack)
{
    const SystemTime t{std::chrono::seconds(1'741'080'600)};
    using Offsets = std::map<std::string, std::int64_t>;
    EXPECT_EQ(RecordingSession::offsets(t + 350ms, t + 100ms), (Offsets{{"mic", 250}, {"system", 0}}));
    EXPECT_EQ(RecordingSession::offsets(t, t), (Offsets{{"mic", 0}, {"system", 0}}));
    EXPECT_EQ(RecordingSession::offsets(t, t + 1999us), (Offsets{{"mic", 0}, {"system", 1}}));
}

TEST(RecordingSession, AMetadataFileThatCannotBeWrittenIsReported)
{
    Rig rig;
    auto session = rig.session(false);
    session->start();
    Rig::record(*rig.system, {48000, 2}, 0.1, session->startedAt());
    Rig::record(*rig.mic, {48000, 1}, 0.1, session->startedAt());
    FaultyFileSystem files;
    files.failOperation("writeFileAtomically");
    FileSystem::Override use(files);
    EXPECT_EQ(session->finalise(), RecordingSession::Finalisation::incomplete({}, false));
    EXPECT_FALSE(std::filesystem::exists(session->dir() / "meta.json"));
    const auto safe = rig.log->messages(PipelineSeverity::error, PipelinePrivacy::safe);
    const auto sensitive = rig.log->messages(PipelineSeverity::error, PipelinePrivacy::sensitive);
    ASSERT_EQ(safe.size(), 1u);
    ASSERT_EQ(sensitive.size(), 1u);
    EXPECT_EQ(safe[0].rfind("meta.json could not be written: ", 0), 0u);
    EXPECT_NE(safe[0].find(". This session will not be transcribed"), std::string::npos);
    EXPECT_NE(sensitive[0], safe[0]); // the full description, not the type's name
}

TEST(RecordingSession, FailsWhenItsFolderCannotBeMade)
{
    Rig rig;
    FaultyFileSystem files;
    files.failWhen = [](const std::string&, const std::filesystem::path& path) {
        return path.string().find("Sessions") != std::string::npos;
    };
    FileSystem::Override use(files);
    EXPECT_ANY_THROW(rig.session(false));
}

// A recording killed mid-way (the whole process, with SIGKILL) leaves both track files, and they
// read back up to about the last page before the kill.
TEST(RecordingSession, ARecordingKilledMidWayLeavesReadableTracks)
{
    TempDir dir;
    const auto root = dir / "Sessions";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            auto calls = std::make_shared<std::vector<std::string>>();
            auto mic = std::make_shared<GeneratedTrackRecorder>("mic", OpusTrackFile::Settings::microphone(), true, calls);
            auto system =
                std::make_shared<GeneratedTrackRecorder>("system", OpusTrackFile::Settings::systemAudio(), false, calls);
            mic->setInputFormat({44100, 1}); // a microphone at another rate: converted on the way
            RecordingSession session(root, mic, system, true, Clock::system(), dir / "spool");
            session.start();
            const SystemTime now = std::chrono::system_clock::now();
            for (int i = 0; i < 300; ++i) { // 3 s in 10 ms buffers, interleaved as the two threads would
                system->deliver(sineBuffer({48000, 2}, 480, 440, 0.3, static_cast<std::size_t>(i) * 480), now);
                mic->deliver(sineBuffer({44100, 1}, 441, 440, 0.3, static_cast<std::size_t>(i) * 441), now);
            }
            ::raise(SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording child did not get as far as the kill";

    const auto sessions = std::vector<std::filesystem::directory_entry>(std::filesystem::directory_iterator(root), {});
    ASSERT_EQ(sessions.size(), 1u);
    const auto folder = sessions[0].path();
    EXPECT_FALSE(std::filesystem::exists(folder / "meta.json"));
    for (const char* file : {"mic.opus", "system.opus"}) {
        SCOPED_TRACE(file);
        const ReadTrack track = readTrack(folder / file);
        ASSERT_TRUE(track.opened);
        EXPECT_EQ(track.sampleRate, 48000);
        // At most the unfinished page (half a second and a packet) is lost.
        EXPECT_GT(track.frames(), 48000u * 3 - 48000u * 6 / 10);
        EXPECT_LE(track.frames(), 48000u * 3);
        for (int channel = 0; channel < track.channels; ++channel) {
            EXPECT_LT(sineError(track.samples, track.channels, channel, 48000, 440, 0.3, 2000, track.frames()), 0.05);
        }
    }
}
