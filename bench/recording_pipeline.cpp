// One hour of a two-track meeting through the recording path: the system audio (48 kHz stereo)
// and the microphone (44.1 kHz mono, so it is resampled) in 20 ms buffers, as the recorders'
// capture streams hand them over, each into its Opus track file, its live 16 kHz feed (spooled)
// and the level meter, through a real RecordingSession.
// A consumer takes the live samples once per second of audio, as live transcription does.
//
// Prints the CPU time spent per hour of audio (all threads), that time as a share of one core
// at real time, and the peak resident memory. Usage: bench_recording_pipeline [seconds of audio]
#include "audio/AudioTrackRecording.h"
#include "audio/AudioTrackTally.h"
#include "audio/OpusTrackFile.h"
#include "audio/RecordingSession.h"
#include "audio/Resampler.h"
#include "audio/TrackFileWriter.h"
#include "audio/TrackSampleFeed.h"

#include "BenchCpuTime.h"
#include "GeneratedRecorder.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>

using namespace vellumo;
using vellumo::bench::cpuSeconds;
using vellumo::bench::peakResidentKilobytes;
using vellumo::bench::GeneratedRecorder;

namespace {

// Ten seconds of speech-like sound (a gliding, pulsing tone with noise), looped.
std::vector<float> makeLoop(AudioFormat format)
{
    const auto frames = static_cast<std::size_t>(format.sampleRate * 10);
    std::vector<float> samples(frames * static_cast<std::size_t>(format.channelCount));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.02f);
    double phase = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / format.sampleRate;
        phase += 2 * std::numbers::pi * (140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t)) / format.sampleRate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
        const auto value = static_cast<float>(0.25 * envelope * (std::sin(phase) + 0.4 * std::sin(3 * phase)));
        for (int c = 0; c < format.channelCount; ++c) {
            samples[f * static_cast<std::size_t>(format.channelCount) + static_cast<std::size_t>(c)] = value + noise(random);
        }
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600;
    const AudioFormat systemFormat{48000, 2};
    const AudioFormat micFormat{44100, 1};
    const std::vector<float> systemLoop = makeLoop(systemFormat);
    const std::vector<float> micLoop = makeLoop(micFormat);

    const auto root = std::filesystem::temp_directory_path() / fmt::format("vellumo-bench-{}", ::getpid());
    std::filesystem::create_directories(root);
    const long memoryBefore = peakResidentKilobytes();

    auto mic = std::make_shared<GeneratedRecorder>(OpusTrackFile::Settings::microphone(), micFormat, true);
    auto system = std::make_shared<GeneratedRecorder>(OpusTrackFile::Settings::systemAudio(), systemFormat, false);
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    RecordingSession session(root / "Sessions", mic, system, true, Clock::system(), root / "spool");
    session.start();

    const auto buffers = static_cast<long>(seconds * 50);
    const std::size_t systemFrames = 960;
    const std::size_t micFrames = 882;
    const std::size_t systemLoopFrames = systemLoop.size() / 2;
    std::int64_t taken = 0;
    for (long i = 0; i < buffers; ++i) {
        const std::size_t s = (static_cast<std::size_t>(i) * systemFrames) % systemLoopFrames;
        const std::size_t m = (static_cast<std::size_t>(i) * micFrames) % micLoop.size();
        system->deliver(systemLoop.data() + s * 2, systemFrames);
        mic->deliver(micLoop.data() + m, micFrames);
        if (i % 50 == 49) { // the live transcriber's tick
            for (const auto& track : session.liveTracks()) {
                taken += static_cast<std::int64_t>(track.feed->take(1 << 20).samples.size());
            }
        }
    }
    const auto result = session.finalise();
    for (const auto& track : session.liveTracks()) {
        taken += static_cast<std::int64_t>(track.feed->take(1 << 20).samples.size());
        track.feed->close();
    }
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    const double perHour = cpu * 3600 / seconds;
    fmt::print("audio recorded:        {:.0f} s on two tracks (system 48 kHz stereo, microphone 44.1 kHz mono)\n", seconds);
    fmt::print("finalised:             {}\n", result == RecordingSession::Finalisation::complete() ? "complete" : "incomplete");
    fmt::print("live samples taken:    {} (expected {})\n", taken, static_cast<std::int64_t>(seconds * 16000 * 2));
    fmt::print("wall time:             {:.1f} s\n", wall);
    fmt::print("CPU time:              {:.1f} s ({:.1f} s per hour of audio)\n", cpu, perHour);
    fmt::print("share of one core:     {:.2f} % at real time\n", perHour / 3600 * 100);
    fmt::print("peak resident memory:  {:.1f} MB (before recording {:.1f} MB)\n", peakResidentKilobytes() / 1024.0,
               memoryBefore / 1024.0);
    for (const char* file : {"mic.opus", "system.opus"}) {
        fmt::print("{:<12}           {:.1f} MB\n", file, std::filesystem::file_size(session.dir() / file) / 1e6);
    }
    std::filesystem::remove_all(root);
    return 0;
}
