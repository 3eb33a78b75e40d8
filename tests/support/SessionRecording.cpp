#include "SessionRecording.h"

#include "audio/MicRecorder.h"
#include "audio/RecordingSession.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TrackSampleFeed.h"
#include "foundation/Clock.h"
#include "settings/SettingsStore.h"

#include <chrono>
#include <memory>
#include <thread>

namespace vellumo::test {

std::filesystem::path recordSession(PulseTestServer& server, const std::filesystem::path& dir,
                                    const std::vector<Playback>& playbacks)
{
    SettingsStore settings(dir / "settings.json");
    const auto root = dir / "Sessions";
    std::filesystem::create_directories(root);
    auto mic = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, server.server(), &settings);
    auto system = std::make_shared<SystemAudioRecorder>(server.server());
    mic->prewarm();
    system->prewarm();
    RecordingSession session(root, mic, system, true, Clock::system(), dir / "spool");
    session.start();
    for (const auto& playback : playbacks) server.play(playback.file, playback.sink);
    server.waitForPlayers();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.finalise();
    for (const auto& live : session.liveTracks()) live.feed->close();
    return session.dir();
}

} // namespace vellumo::test
