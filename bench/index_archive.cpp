// Synthetic archive: full rebuild speed, a pass in which nothing changed, and
// full-text phrase query latency. Prints figures; asserts nothing.
//
//   bench_index_archive [meetings=2000] [queries=200] [no-change passes=3]
//   (VELLUMO_BENCH_KEEP=1 keeps the archive and its database for a closer look)
//
// The transcripts draw their words from a vocabulary of a few thousand words
// with a Zipf-like frequency (a handful of very common words, a long tail of
// rare ones), generated deterministically, so a phrase query meets a realistic
// number of hits rather than nearly every line.
#include "foundation/Clock.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "store/MeetingIngest.h"
#include "store/Schema.h"

#include "SyntheticArchive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

using namespace vellumo;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

using namespace vellumo::bench;

namespace {

struct Latency {
    double median, p99;          // wall, ms
    double cpuMedian, cpuP99;    // processor time, ms
};

Latency timeQueries(Connection& db, const std::string& sql, const std::vector<std::string>& phrases)
{
    std::vector<double> wall, cpu;
    for (const auto& phrase : phrases) {
        auto begin = std::chrono::steady_clock::now();
        std::clock_t cpuBegin = std::clock();
        db.query(sql, {phrase});
        cpu.push_back(static_cast<double>(std::clock() - cpuBegin) * 1000.0 / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    auto p99 = [](const std::vector<double>& sorted) { return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]; };
    return {wall[wall.size() / 2], p99(wall), cpu[cpu.size() / 2], p99(cpu)};
}

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::size_t queryCount = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 200;
    const int unchangedPasses = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path root = fs::temp_directory_path() / ("vellumo-bench-index-" + std::to_string(::getpid()));
    const fs::path sessions = root / "Sessions";
    std::mt19937 rng(7);
    Vocabulary vocabulary;
    PhrasePool pool;
    std::printf("writing %d one-hour meetings (vocabulary of %zu words)...\n", meetings, vocabulary.words.size());
    std::vector<fs::path> folders;
    for (int i = 0; i < meetings; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "2024.01.%05d-0900", i);
        folders.push_back(sessions / name);
        writeMeeting(folders.back(), i, vocabulary, pool, rng);
    }
    SettingsStore settings(root / "settings.json");
    auto db = Schema::open(root / "vellumo.sqlite");
    if (const char* pragma = std::getenv("VELLUMO_BENCH_PRAGMA"))
        db->execute(pragma);
    const auto now = std::chrono::system_clock::now();

    // Wall time, and the process's processor time beside it: on a loaded
    // machine the second shows what the work itself costs.
    double cpu = 0;
    auto pass = [&] {
        auto begin = std::chrono::steady_clock::now();
        std::clock_t cpuBegin = std::clock();
        for (const auto& folder : folders)
            MeetingIngest::ingest(folder, *db, sessions, root, settings, now);
        cpu = static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
        return Seconds(std::chrono::steady_clock::now() - begin).count();
    };
    // The first ingest of every folder also binds each microphone label to the
    // user and writes that into the folder's "bindings.json".
    const double first = pass();
    const double firstCPU = cpu;
    std::printf("first ingest: %d meetings in %.2f s = %.1f meetings/s (processor time %.2f s = %.1f meetings/s)\n", meetings,
                first, meetings / first, firstCPU, meetings / firstCPU);
    // A rebuild, as a new schema version makes one: the database goes, the folders stay.
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(root / (std::string("vellumo.sqlite") + suffix));
    db = Schema::open(root / "vellumo.sqlite");
    if (const char* pragma = std::getenv("VELLUMO_BENCH_PRAGMA"))
        db->execute(pragma);
    const double rebuild = pass();
    const double rebuildCPU = cpu;
    auto segments = *db->query("SELECT COUNT(*) AS n FROM segments").front().int64("n");
    std::printf("full rebuild: %d meetings, %lld segments in %.2f s = %.1f meetings/s (processor time %.2f s = %.1f meetings/s)\n",
                meetings, static_cast<long long>(segments), rebuild, meetings / rebuild, rebuildCPU, meetings / rebuildCPU);
    double unchanged = pass();
    double unchangedCPU = cpu;
    for (int i = 1; i < unchangedPasses; ++i) {
        unchanged = std::min(unchanged, pass());
        unchangedCPU = std::min(unchangedCPU, cpu);
    }
    std::printf("no-change pass (best of %d): %.3f s (%.1f us per meeting; %.2f s per 10,000 meetings; processor time %.1f us "
                "per meeting)\n",
                unchangedPasses, unchanged, unchanged / meetings * 1e6, unchanged / meetings * 10000, unchangedCPU / meetings * 1e6);

    std::shuffle(pool.content.begin(), pool.content.end(), rng);
    pool.content.resize(std::min(pool.content.size(), queryCount));
    std::shuffle(pool.common.begin(), pool.common.end(), rng);
    pool.common.resize(std::min<std::size_t>(pool.common.size(), 20));

    // The 50 newest meetings in which the phrase was said, with the number of
    // lines. Hits are counted per meeting first; only those meetings are joined.
    const std::string newestSQL = "SELECT m.folder AS folder, h.n AS n FROM (\n"
                                  "  SELECT s.meeting_id AS meeting_id, COUNT(*) AS n FROM segments_fts f\n"
                                  "  JOIN segments s ON s.id = f.rowid\n"
                                  "  WHERE segments_fts MATCH ? GROUP BY s.meeting_id\n"
                                  ") h JOIN meetings m ON m.id = h.meeting_id\n"
                                  "ORDER BY m.started_at DESC LIMIT 50";
    // The 50 best-ranked lines: the full-text table ranks and limits by itself,
    // and only the 50 lines left are joined to their meetings.
    const std::string bestSQL = "SELECT m.folder AS folder, s.start_ms AS start_ms, s.text AS text FROM (\n"
                                "  SELECT rowid AS id, rank FROM segments_fts WHERE segments_fts MATCH ? ORDER BY rank LIMIT 50\n"
                                ") f JOIN segments s ON s.id = f.id JOIN meetings m ON m.id = s.meeting_id\n"
                                "ORDER BY f.rank";
    for (const auto& [kind, phrases] : {std::pair{"content-word", &pool.content}, std::pair{"function-word", &pool.common}}) {
        if (phrases->empty()) {
            std::printf("no %s phrases sampled; archive too small\n", kind);
            continue;
        }
        std::size_t lines = 0;
        for (const auto& phrase : *phrases)
            lines += *db->query("SELECT COUNT(*) AS n FROM segments_fts WHERE segments_fts MATCH ?", {phrase}).front().int64("n");
        std::printf("%s phrases (%zu, e.g. %s): %.0f matching lines each on average\n", kind, phrases->size(),
                    phrases->front().c_str(), static_cast<double>(lines) / phrases->size());
        for (const auto& [what, sql] : {std::pair{"50 newest meetings with the phrase", &newestSQL},
                                        std::pair{"50 best-ranked lines", &bestSQL}}) {
            Latency latency = timeQueries(*db, *sql, *phrases);
            std::printf("  %s: median %.2f ms, p99 %.2f ms (processor time: median %.2f ms, p99 %.2f ms)\n", what,
                        latency.median, latency.p99, latency.cpuMedian, latency.cpuP99);
        }
    }
    db.reset();
    if (std::getenv("VELLUMO_BENCH_KEEP"))
        std::printf("archive kept at %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}
