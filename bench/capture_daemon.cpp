// Two tracks recorded from a private PulseAudio daemon for a minute, through the real
// recorders and a live RecordingSession: a steady tone fed to the virtual microphone and
// another played to the speakers, so that any lost or late buffer shows in the files.
//
// Prints the CPU time this process spent (all threads: the two server connections, the
// encoders, the live feeds), as a share of one core, and for each track: its length against
// the time between its first and last buffer (missing audio), and the 10 ms stretches inside
// the tone that came out silent (holes). Usage: bench_capture_daemon [seconds]
#include "audio/MicRecorder.h"
#include "audio/RecordingSession.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TrackSampleFeed.h"
#include "settings/SettingsStore.h"

#include "BenchCpuTime.h"
#include "PulseTestServer.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

using namespace vellumo;

namespace {

using bench::cpuSeconds;

struct TrackFigures {
    double seconds = 0;
    long long silentStretches = 0; // 10 ms stretches inside the tone without sound
};

TrackFigures measure(const std::filesystem::path& file)
{
    TrackFigures figures;
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (handle == nullptr) return figures;
    std::vector<float> mono;
    std::vector<float> frame(static_cast<std::size_t>(info.channels) * 4096);
    sf_count_t got;
    while ((got = sf_readf_float(handle, frame.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) mono.push_back(frame[static_cast<std::size_t>(i * info.channels)]);
    }
    sf_close(handle);
    figures.seconds = static_cast<double>(mono.size()) / info.samplerate;
    // The tone plays from before the start to after the stop; skip the encoder's first and
    // last page, where a fade is normal.
    const auto window = static_cast<std::size_t>(info.samplerate / 100);
    const auto margin = static_cast<std::size_t>(info.samplerate / 2);
    for (std::size_t at = margin; at + window + margin <= mono.size(); at += window) {
        double energy = 0;
        for (std::size_t i = at; i < at + window; ++i) energy += static_cast<double>(mono[i]) * mono[i];
        if (std::sqrt(energy / static_cast<double>(window)) < 0.05) ++figures.silentStretches;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    test::PulseTestServer server;
    if (!server.isRunning()) {
        fmt::print(stderr, "no sound server: {}\n", server.failure());
        return 1;
    }
    const auto micTone = test::makeTone(server.folder() / "mic.wav", 440, seconds + 6);
    const auto systemTone = test::makeTone(server.folder() / "system.wav", 1000, seconds + 6, 48000, 2);
    if (!micTone || !systemTone) {
        fmt::print(stderr, "sox could not make the test tones\n");
        return 1;
    }
    SettingsStore settings(server.folder() / "settings.json");
    auto mic = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, server.server(), &settings);
    auto system = std::make_shared<SystemAudioRecorder>(server.server());
    mic->prewarm();
    system->prewarm();
    server.play(*micTone, "micfeed");
    server.play(*systemTone, "speakers");
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const auto root = server.folder() / "Sessions";
    std::filesystem::create_directories(root);
    RecordingSession session(root, mic, system, true, Clock::system(), server.folder() / "spool");
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    session.start();
    std::int64_t liveSamples = 0;
    // Live transcription takes the feeds about once a second; so does the bench.
    while (std::chrono::steady_clock::now() - wallBefore < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const auto& track : session.liveTracks()) {
            liveSamples += static_cast<std::int64_t>(track.feed->take(16000 * 30).samples.size());
        }
        (void)session.inputLevel();
    }
    const auto finalisation = session.finalise();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;
    for (const auto& track : session.liveTracks()) track.feed->close();
    server.stop();

    fmt::print("recorded {:.1f} s of two tracks from the daemon ({})\n", wall,
               finalisation == RecordingSession::Finalisation::complete() ? "complete" : "INCOMPLETE");
    fmt::print("CPU time of this process: {:.2f} s = {:.1f}% of one core\n", cpu, 100.0 * cpu / wall);
    fmt::print("live samples taken: {} ({:.1f} s per track)\n", liveSamples, liveSamples / 16000.0 / 2);
    struct Row {
        const char* name;
        AudioTrackRecording& recorder;
        const char* file;
    };
    const Row rows[] = {{"mic", *mic, "mic.opus"}, {"system", *system, "system.opus"}};
    for (const auto& row : rows) {
        const auto figures = measure(session.dir() / row.file);
        const double span =
            std::chrono::duration<double>(*row.recorder.lastBufferAt() - *row.recorder.firstBufferAt()).count();
        fmt::print("{:>6}: track {:.3f} s, first to last buffer {:.3f} s, missing {:+.0f} ms, "
                   "silent 10 ms stretches inside the tone {}, write failures: {}\n",
                   row.name, figures.seconds, span, 1000 * (span - figures.seconds), figures.silentStretches,
                   row.recorder.writeFailureSummary().value_or("none"));
    }
    return 0;
}
