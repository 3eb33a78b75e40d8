#include "../transcription/CoordinatorTestSupport.h"
#include "PulseTestServer.h"
#include "SessionRecording.h"
#include "TestSupport.h"
#include "../transcription/WhisperTestModel.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "sessions/SessionIndex.h"
#include "sessions/SessionMeta.h"
#include "sessions/Transcript.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "speakers/SessionSpeakers.h"
#include "pipeline/TranscriptionCoordinator.h"
#include "transcription/WhisperEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using Status = TranscriptionCoordinator::Status;

bool drainEnded(const std::vector<Status>& all, std::size_t count)
{
    return std::count_if(all.begin(), all.end(), [](const Status& s) {
               return s.kind == Status::Kind::idle || s.kind == Status::Kind::failed;
           }) >= static_cast<long>(count);
}

// A session recorded from the private sound server, speech on both tracks, transcribed by the
// whisper runtime on a random-weight model with the real voice detector and a scripted diarizer;
// then the same session with both track files damaged.
TEST(SessionTranscriptionEndToEnd, ARecordedSessionBecomesItsTranscriptAndSpeakersFilesAndDamagedAudioFails)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    test::TestModelFolder models;
    if (!models.make()) GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    test::TempDir dir;
    const auto mine = test::makeSpeech(server.folder() / "mine.wav", "Good morning everyone, the microphone is working today.");
    const auto theirs = test::makeSpeech(server.folder() / "theirs.wav", "The figures for the third quarter are ready for review.");
    if (!mine || !theirs) GTEST_SKIP() << "espeak-ng or sox missing";

    const auto folder = test::recordSession(server, dir.path(), {{*mine, "micfeed"}, {*theirs, "speakers"}});
    SettingsStore settings(dir / "settings.json");
    const auto root = dir / "Sessions";
    const SessionMeta meta = SessionMeta::read(folder);
    ASSERT_EQ(meta.tracks.size(), 2u);
    for (const auto& track : meta.tracks)
        ASSERT_TRUE(std::filesystem::exists(folder / track.file)) << track.file;

    Settings::setDiarizeSpeakers(true, settings);
    auto diarizer = std::make_shared<test::ScriptedDiarizer>();
    diarizer->output.turns = {{"A", 0.0, 2.0}, {"B", 2.0, 60.0}};
    diarizer->output.prints = {{"A", Voiceprint{VoiceSpace::emb256, {1, 0, 0}}},
                               {"B", Voiceprint{VoiceSpace::emb256, {0, 1, 0}}}};
    test::RecordingNotificationCenter notices;
    test::Recorder<Status> statuses;
    TranscriptionCoordinator coordinator(
        [&] { return std::make_shared<WhisperEngine>(models.model, *models.catalog); }, [&] { return diarizer; },
        [] { return std::shared_ptr<PieceTranscribing>(); }, [] { return true; }, settings, 600s,
        [](const ModelKey&) { return true; }, TranscriptionCoordinator::Services{nullptr, &notices});
    coordinator.setStatusHandler([&](const Status& s) { statuses.add(s); }).get();
    coordinator.enqueue(folder).get();
    statuses.waitUntil([](const std::vector<Status>& all) { return drainEnded(all, 1); });
    ASSERT_EQ(statuses.values().back(), Status::idle());

    // Every field of the transcript file, as written.
    const auto json = parseJson(test::readText(folder / "transcript.json"));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["engine"], "whisper-cpp-test");
    EXPECT_EQ((*json)["model"], "whisper-tiny-test");
    EXPECT_TRUE(Iso8601::parse((*json)["created_at"].get<std::string>()));
    EXPECT_EQ((*json)["diarizer"], "scripted-diarizer");
    ASSERT_TRUE((*json)["segments"].is_array());
    ASSERT_FALSE((*json)["segments"].empty()) << "the voice detector finds the speech and the model decodes it";
    std::set<std::string> speakers;
    std::int64_t previous = 0;
    for (const auto& segment : (*json)["segments"]) {
        for (const char* key : {"speaker", "start_ms", "end_ms", "text"})
            ASSERT_TRUE(segment.contains(key)) << key;
        speakers.insert(segment["speaker"].get<std::string>());
        EXPECT_GE(segment["start_ms"].get<std::int64_t>(), previous);
        EXPECT_LE(segment["start_ms"].get<std::int64_t>(), segment["end_ms"].get<std::int64_t>());
        EXPECT_FALSE(segment["text"].get<std::string>().empty());
        previous = segment["start_ms"].get<std::int64_t>();
    }
    EXPECT_TRUE(speakers.count("me")) << "the microphone track is transcribed as the user";
    EXPECT_TRUE(speakers.count("them-1") || speakers.count("them-2")) << "the system track carries the diarizer's labels";
    for (const auto& speaker : speakers)
        EXPECT_TRUE(speaker == "me" || speaker == "them-1" || speaker == "them-2") << speaker;
    if (json->contains("languages")) {
        for (const auto& [label, language] : (*json)["languages"].items())
            EXPECT_TRUE(speakers.count(label)) << label;
    }

    // The readable copy holds the same lines.
    const auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    const std::string markdown = test::readText(folder / "transcript.md");
    for (const auto& segment : transcript->segments)
        EXPECT_NE(markdown.find(segment.text), std::string::npos) << segment.text;

    // The diarizer's speakers with their speech time and voiceprints, and the user's own time.
    auto speakerFile = SessionSpeakers::read(folder);
    ASSERT_TRUE(speakerFile);
    EXPECT_EQ(speakerFile->diarizer, "scripted-diarizer");
    ASSERT_TRUE(speakerFile->labels.count("them-1"));
    EXPECT_EQ(speakerFile->labels["them-1"].track, "system");
    EXPECT_DOUBLE_EQ(speakerFile->labels["them-1"].speechSeconds, 2.0);
    EXPECT_EQ(speakerFile->labels["them-1"].space, VoiceSpace::emb256);
    EXPECT_TRUE(speakerFile->labels["them-1"].vector);
    ASSERT_TRUE(speakerFile->labels.count("them-2"));
    EXPECT_DOUBLE_EQ(speakerFile->labels["them-2"].speechSeconds, 58.0);
    ASSERT_TRUE(speakerFile->labels.count("me"));
    EXPECT_EQ(speakerFile->labels["me"].track, "mic");
    EXPECT_GT(speakerFile->labels["me"].speechSeconds, 0);

    // A clean success leaves no marker and announces nothing.
    for (const char* marker : {"transcribe.failed", "transcribe.cancelled", "transcribe.notified", "transcript.live.json"})
        EXPECT_FALSE(std::filesystem::exists(folder / marker)) << marker;
    EXPECT_TRUE(notices.requests.values().empty());
    {
        SessionIndex index(root);
        ASSERT_EQ(index.sessions().size(), 1u);
        EXPECT_EQ(index.sessions()[0].status, SessionStatus::done);
    }

    // The same session with both tracks overwritten by garbage: the runtime cannot read either,
    // so the session fails, is marked and announced once, and no transcript is written.
    const auto damaged = root / (folder.filename().string() + "-damaged");
    std::filesystem::create_directories(damaged);
    std::filesystem::copy_file(folder / "meta.json", damaged / "meta.json");
    for (const auto& track : meta.tracks) {
        std::ofstream out(damaged / track.file, std::ios::binary);
        out << std::string(4096, '\x5a');
    }
    coordinator.enqueue(damaged).get();
    statuses.waitUntil([](const std::vector<Status>& all) { return drainEnded(all, 2); });
    EXPECT_EQ(statuses.values().back(), Status::failed(damaged.filename().string()));
    EXPECT_FALSE(std::filesystem::exists(damaged / "transcript.json"));
    EXPECT_TRUE(std::filesystem::exists(damaged / "transcribe.failed"));
    EXPECT_TRUE(std::filesystem::exists(damaged / "transcribe.notified"));
    EXPECT_EQ(notices.requests.values().size(), 1u);
}

} // namespace
} // namespace vellumo
