// One meeting with a very long transcript taken into the index: the time of the ingest and the
// peak resident size of the process it adds. Prints figures; asserts nothing.
//
//   bench_long_transcript_ingest [lines=20000]
//   (a 10-hour meeting has about 20,000 lines; 1000000 shows how the cost grows)
#include "foundation/Clock.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "store/MeetingIngest.h"
#include "store/Schema.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

long peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lines of 6 to 16 made-up words, streamed to the file so the writer itself stays small.
void writeTranscript(const fs::path& folder, long lines)
{
    std::ofstream out(folder / "transcript.json");
    out << R"({"engine":"whisper-cpp","model":"large-v3","created_at":"2024-01-01T00:00:00Z","segments":[)";
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> words(6, 16), letters(2, 9), letter(0, 25);
    const char* labels[] = {"me", "S1", "S2"};
    long t = 0;
    for (long i = 0; i < lines; ++i) {
        std::string text;
        for (int w = words(rng); w > 0; --w) {
            if (!text.empty()) text += ' ';
            for (int l = letters(rng); l > 0; --l) text += static_cast<char>('a' + letter(rng));
        }
        out << (i ? "," : "") << R"({"speaker":")" << labels[i % 3] << R"(","start_ms":)" << t << R"(,"end_ms":)"
            << t + 1500 << R"(,"text":")" << text << "\"}";
        t += 1800;
    }
    out << "]}";
}

} // namespace

int main(int argc, char** argv)
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 20000;
    char pattern[] = "/tmp/vellumo-long-transcript-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path sessions = root / "Sessions";
    const fs::path folder = sessions / "2024.01.01-0900";
    fs::create_directories(folder);
    const auto start = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + std::chrono::hours{9};
    const auto seconds = lines * 18 / 10 + 1;
    SessionMeta::write(folder, "mtg_00000000000000000000000000000001", start, start + std::chrono::seconds{seconds}, seconds,
                       {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    writeTranscript(folder, lines);
    const auto fileBytes = fs::file_size(folder / "transcript.json");

    SettingsStore settings(root / "settings.json");
    auto db = Schema::open(root / "vellumo.sqlite");
    const long before = peakResidentKB();
    const auto began = std::chrono::steady_clock::now();
    MeetingIngest::ingest(folder, *db, sessions, root, settings, std::chrono::system_clock::now());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long after = peakResidentKB();
    std::printf("lines %ld, transcript %.1f MB: ingest %.2f s, peak resident %.0f MB (%.0f MB before the ingest)\n", lines,
                fileBytes / 1e6, took, after / 1024.0, before / 1024.0);
    db.reset();
    if (!std::getenv("VELLUMO_BENCH_KEEP")) fs::remove_all(root);
    return 0;
}
