// Synthetic archive: full rebuild speed, a pass in which nothing changed, and
// full-text phrase query latency. Prints figures; asserts nothing.
#include "foundation/Clock.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "store/MeetingIngest.h"
#include "store/Schema.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace vellumo;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

const char* words[] = {"budget", "timeline", "release", "customer", "feedback", "design", "review", "deadline", "server",
                       "migration", "hiring", "roadmap", "quarter", "metrics", "latency", "onboarding", "contract",
                       "invoice", "café", "Übergabe", "planning", "testing", "sprint", "retro", "demo", "launch"};

std::string sentence(std::mt19937& rng)
{
    std::uniform_int_distribution<int> length(6, 18), pick(0, std::size(words) - 1);
    std::string text = "we should talk about the";
    for (int i = length(rng); i > 0; --i)
        text += std::string(" ") + words[pick(rng)];
    return text;
}

void writeMeeting(const fs::path& folder, int index, std::mt19937& rng)
{
    fs::create_directories(folder);
    const auto start = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + std::chrono::hours{index};
    char id[40];
    std::snprintf(id, sizeof id, "mtg_%032x", index + 1);
    SessionMeta::write(folder, id, start, start + std::chrono::hours{1}, 3600, {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    // An hour of conversation: about 600 lines of 3 to 9 seconds.
    nlohmann::json segments = nlohmann::json::array();
    std::uniform_int_distribution<int> gap(200, 1500), span(3000, 9000), who(0, 2);
    const char* labels[] = {"me", "S1", "S2"};
    for (int t = 0; t < 3600000;) {
        int length = span(rng);
        segments.push_back({{"speaker", labels[who(rng)]}, {"start_ms", t}, {"end_ms", t + length}, {"text", sentence(rng)}});
        t += length + gap(rng);
    }
    nlohmann::json transcript = {{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", "2024-01-01T00:00:00Z"}, {"segments", segments}};
    std::ofstream(folder / "transcript.json") << transcript.dump();
    nlohmann::json summary = {{"model", "m"}, {"task", "summary-v3"}, {"base_model", "b"}, {"source", "original"},
                              {"source_segments", segments.size()}, {"created_at", "2024-01-01T01:10:00Z"},
                              {"summary", sentence(rng) + ". " + sentence(rng)}, {"topics", {sentence(rng), sentence(rng)}},
                              {"actions", {{{"text", sentence(rng)}}}}};
    std::ofstream(folder / "summary.json") << summary.dump();
}

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path root = fs::temp_directory_path() / ("vellumo-bench-index-" + std::to_string(::getpid()));
    const fs::path sessions = root / "Sessions";
    std::mt19937 rng(7);
    std::printf("writing %d one-hour meetings...\n", meetings);
    std::vector<fs::path> folders;
    for (int i = 0; i < meetings; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "2024.01.%05d-0900", i);
        folders.push_back(sessions / name);
        writeMeeting(folders.back(), i, rng);
    }
    SettingsStore settings(root / "settings.json");
    auto db = Schema::open(root / "vellumo.sqlite");
    const auto now = std::chrono::system_clock::now();

    auto pass = [&] {
        auto begin = std::chrono::steady_clock::now();
        for (const auto& folder : folders)
            MeetingIngest::ingest(folder, *db, sessions, root, settings, now);
        return Seconds(std::chrono::steady_clock::now() - begin).count();
    };
    const double rebuild = pass();
    auto segments = *db->query("SELECT COUNT(*) AS n FROM segments").front().int64("n");
    std::printf("full rebuild: %d meetings, %lld segments in %.2f s = %.1f meetings/s\n", meetings, static_cast<long long>(segments),
                rebuild, meetings / rebuild);
    const double unchanged = pass();
    std::printf("no-change pass: %.3f s (%.1f us per meeting; %.2f s per 10,000 meetings)\n", unchanged, unchanged / meetings * 1e6,
                unchanged / meetings * 10000);

    std::vector<double> latencies;
    std::uniform_int_distribution<int> pick(0, std::size(words) - 2);
    for (int i = 0; i < 200; ++i) {
        std::string phrase = std::string("\"") + words[pick(rng)] + " " + words[pick(rng)] + "\"";
        auto begin = std::chrono::steady_clock::now();
        auto rows = db->query("SELECT m.folder AS folder, COUNT(*) AS n FROM segments_fts f JOIN segments s ON s.id = f.rowid "
                              "JOIN meetings m ON m.id = s.meeting_id WHERE segments_fts MATCH ? GROUP BY m.id "
                              "ORDER BY m.started_at DESC LIMIT 50",
                              {phrase});
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("phrase query (50 newest meetings with the phrase): median %.2f ms, p99 %.2f ms over %zu queries\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.size());
    db.reset();
    fs::remove_all(root);
    return 0;
}
