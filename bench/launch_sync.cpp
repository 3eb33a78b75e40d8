// The store's sync at launch over a synthetic archive: the first run (every folder
// indexed), a run in which nothing changed, and a run in which 1 % of the meetings
// changed. Reports wall time, processor time and the files read. Asserts nothing.
//
//   bench_launch_sync [meetings=10000] [unchanged runs=3]
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerStore.h"
#include "store/Schema.h"
#include "store/StoreSync.h"

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

// What a meeting folder holds once transcribed and summarised, kept short: the
// launch sync's cost is per folder, not per line.
void writeMeeting(const fs::path& folder, int index, int revision)
{
    fs::create_directories(folder);
    const auto start = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + std::chrono::hours{index};
    char id[40];
    std::snprintf(id, sizeof id, "mtg_%032x", index + 1);
    SessionMeta::write(folder, id, start, start + std::chrono::hours{1}, 3600,
                       {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    nlohmann::json segments = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
        segments.push_back({{"speaker", i % 2 ? "S1" : "me"}, {"start_ms", i * 5000}, {"end_ms", i * 5000 + 4000},
                            {"text", "line " + std::to_string(i) + " of meeting " + std::to_string(index) + " revision " +
                                         std::to_string(revision)}});
    std::ofstream(folder / "transcript.json")
        << nlohmann::json({{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", "2024-01-01T00:00:00Z"},
                           {"segments", segments}})
               .dump();
    std::ofstream(folder / "summary.json")
        << nlohmann::json({{"model", "m"}, {"task", "summary-v3"}, {"base_model", "b"}, {"source", "original"},
                           {"source_segments", 20}, {"created_at", "2024-01-01T01:10:00Z"}, {"title", "Meeting " + std::to_string(index)},
                           {"summary", "What was said, revision " + std::to_string(revision)}, {"topics", {"One", "Two"}}})
               .dump();
    std::ofstream(folder / "meeting.json") << nlohmann::json({{"title", "Chosen title " + std::to_string(index)}}).dump();
}

struct Run {
    double wall = 0, cpu = 0;
    int reads = 0, stats = 0;
};

// Counts every file read and every look at a file's attributes.
class CountingLooks : public test::CountingFileSystem {
public:
    int looks = 0;
    bool exists(const fs::path& path) override { return ++looks, RealFileSystem::exists(path); }
    std::optional<Attributes> attributes(const fs::path& path) override { return ++looks, RealFileSystem::attributes(path); }
    int totalReads() const
    {
        int total = 0;
        for (const auto& [name, count] : reads)
            total += count;
        return total;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int unchangedRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path root = fs::temp_directory_path() / ("vellumo-bench-launch-" + std::to_string(::getpid()));
    const fs::path sessions = root / "Sessions";
    std::printf("writing %d meetings...\n", meetings);
    std::vector<fs::path> folders;
    for (int i = 0; i < meetings; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "2024.01.%05d-0900", i);
        folders.push_back(sessions / name);
        writeMeeting(folders.back(), i, 0);
    }
    for (int i = 0; i < 5; ++i)
        SpeakerFiles::write({"spkr_person" + std::to_string(i), "Person " + std::to_string(i), std::nullopt, false,
                             SpeakerState::named, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
                            SpeakerFiles::folder(root));
    MeetingGroupStore::writeFile(root, {{"grp_a", "Alpha", 0, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"}});

    SettingsStore settings(root / "settings.json");
    auto db = Schema::open(root / "vellumo.sqlite");
    const ManualClock clock(std::chrono::system_clock::now());
    auto run = [&] {
        CountingLooks counting;
        FileSystem::Override use(counting);
        Run result;
        const auto begin = std::chrono::steady_clock::now();
        const std::clock_t cpuBegin = std::clock();
        StoreSync::run(sessions, *db, root, {}, settings, clock);
        result.cpu = static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
        result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        result.reads = counting.totalReads();
        result.stats = counting.looks;
        return result;
    };
    auto report = [&](const char* what, const Run& r) {
        std::printf("%-28s wall %8.3f s  processor %8.3f s  files read %7d  attribute looks %8d\n", what, r.wall, r.cpu,
                    r.reads, r.stats);
    };
    report("first run", run());
    Run best = run();
    for (int i = 1; i < unchangedRuns; ++i) {
        Run again = run();
        if (again.wall < best.wall)
            best = again;
    }
    report("unchanged (best)", best);
    // 1 %: every hundredth meeting gets a new transcript and summary.
    for (int i = 0; i < meetings; i += 100)
        writeMeeting(folders[static_cast<std::size_t>(i)], i, 1);
    report("1 % changed", run());
    report("unchanged after that", run());

    db.reset();
    fs::remove_all(root);
    return 0;
}
