// Reading the whole archive: the session index does this on every reload.
#include "sessions/SessionStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Times a complete listing of a session root against generated archives of 100 and 1000 folders.
// makeArchive writes a new temporary root, BM_ListSessions lists that same root on each iteration,
// and the tree is deleted at the end. The files have just been written and are reread unchanged,
// so the figures describe repeated reads, not a first read from a cold disk.
void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A root of `count` sessions: every one with "meta.json", half with "meeting.json",
// a third with "summary.json" and "transcript.json".
std::filesystem::path makeArchive(int count)
{
    std::string templ = (std::filesystem::temp_directory_path() / "vellumo-bench-XXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable, named buffer.
    std::filesystem::path root = ::mkdtemp(templ.data());
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "2025.%02d.%02d-%04d", 1 + i % 12, 1 + i % 28, i % 2400);
        // The suffix keeps folders distinct even where the four-digit part wraps at 2400; i = 13
        // gives "2025.02.14-0013-15".
        auto folder = root / (std::string(name) + "-" + std::to_string(2 + i));
        std::filesystem::create_directories(folder);
        writeText(folder / "meta.json",
                  R"({"duration_seconds": 1834, "ended": "2025-03-12T14:35:43Z", "files": {"mic": "mic.opus",)"
                  R"( "system": "system.opus"}, "id": "mtg_0a00ff01ab0ff002030405060708097e",)"
                  R"( "start_offset_ms": {"mic": 0, "system": 412}, "started": "2025-03-12T14:05:09Z"})");
        if (i % 2 == 0) writeText(folder / "meeting.json", R"({"title": "Weekly sync"})");
        if (i % 3 == 0) {
            writeText(folder / "summary.json", R"({"title": "Plan", "group_id": "grp_a"})");
            writeText(folder / "transcript.json", "{}");
        }
    }
    return root;
}

void BM_ListSessions(benchmark::State& state)
{
    auto root = makeArchive(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vellumo::SessionStore::listSessions(root));
    // Counting iterations times folders makes the reported rate sessions per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Deleting after the loop keeps the cleanup out of the measured time.
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ListSessions)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
