// Meeting detection polling once a second against a private PulseAudio daemon with 20
// client streams (ten processes playing, ten recording, under conferencing and browser
// names), through the application's engine settings and its diagnostic adapter.
//
// Prints the CPU time this process spent (engine, sound-server connection, diagnostics)
// as a share of one core, and the number of polls. Usage: bench_meeting_detection_polling [seconds]
#include "detection/MeetingDetectionEngine.h"
#include "detection/MeetingDetectionRecordAdapter.h"
#include "detection/PulseAudioProcessSnapshotProvider.h"

#include "BenchCpuTime.h"
#include "PulseTestServer.h"

#include <fmt/format.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace vellumo;

using bench::cpuSeconds;

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    test::PulseTestServer server;
    if (!server.isRunning()) {
        fmt::print(stderr, "no sound server: {}\n", server.failure());
        return 77;
    }
    const char* names[] = {"zoom", "teams-for-linux", "slack", "Discord", "skypeforlinux",
                           "firefox", "chromium", "msedge", "brave", "mpv"};
    for (const char* name : names) {
        const auto program = server.folder() / name;
        std::filesystem::copy_file("/usr/bin/pacat", program, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        server.startClient({program.string(), "--playback", "--raw"});
        server.startClient({program.string(), "--record", "--raw", "--device=mic"}, "/dev/null");
    }

    MeetingDetectionRecordAdapter adapter;
    std::atomic<long long> polls{0};
    std::atomic<long long> records{0};
    auto sink = std::make_shared<MeetingDetectionDiagnosticSink>(
        [&](const MeetingDetectionDiagnostic& diagnostic, SystemTime time) {
            if (diagnostic.as<MeetingDetectionDiagnostic::PollSucceeded>()) ++polls;
            records += static_cast<long long>(adapter.records(diagnostic, time).size());
        });
    MeetingDetectionEngine engine(std::make_shared<PulseAudioProcessSnapshotProvider>(
                                      PulseAudioProcessSnapshotProvider::Options{server.server(), 0, "/proc"}),
                                  MeetingDetectionEngine::applicationPollInterval, {}, sink);
    // Let the clients connect before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    engine.start([](const MeetingDetectionEvent&) {});
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    engine.stop();
    sink->drain();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

    fmt::print("polls {} over {:.1f} s, log records {}\n", polls.load(), wall, records.load());
    fmt::print("cpu {:.3f} s = {:.4f} % of one core (budget 0.2 %)\n", cpu, 100.0 * cpu / wall);
    return 0;
}
