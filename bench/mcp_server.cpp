// The MCP server under load: 32 concurrent loopback clients call search_transcripts
// (a distinctive word, 20 lines a page, with the total count) on an index of a synthetic
// archive for a fixed time. Prints requests per second,
// p50/p99 latency, errors and the resident memory before and after; asserts nothing.
//
//   bench_mcp_server [meetings=2000] [seconds=30] [clients=32]
#include "mcp/MCPAuth.h"
#include "mcp/MCPService.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "store/Store.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vellumo;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Topic words with a Zipf-like frequency (rank r drawn in proportion to 1/r), so a
// distinctive word meets a realistic number of lines; queries use ranks 20 to 400.
constexpr int vocabularySize = 3000;
std::string topicWord(int rank) { return "w" + std::to_string(rank); }
const char* const fillers[] = {"the", "and", "we", "should", "think", "about", "next", "week", "so", "maybe",
                               "yeah", "right", "then", "that", "is", "fine"};

void writeArchive(const fs::path& sessions, int meetings)
{
    std::mt19937 rng(20261214);
    std::vector<double> weights;
    for (int rank = 1; rank <= vocabularySize; ++rank) weights.push_back(1.0 / rank);
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> filler(0, std::size(fillers) - 1);
    const auto start = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
    for (int m = 0; m < meetings; ++m) {
        char name[32];
        const auto began = start + std::chrono::hours(6 * m);
        std::snprintf(name, sizeof name, "m%05d", m);
        fs::path folder = sessions / name;
        fs::create_directories(folder);
        SessionMeta::write(folder, "mtg_" + std::string(name), began, began + std::chrono::minutes(30), 1800,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        nlohmann::json segments = nlohmann::json::array();
        for (int s = 0; s < 40; ++s) {
            std::string text;
            for (int w = 0; w < 12; ++w) text += (w % 4 == 3 ? topicWord(word(rng) + 1) : std::string(fillers[filler(rng)])) + " ";
            segments.push_back({{"speaker", s % 2 ? "them" : "me"}, {"start_ms", s * 5000}, {"end_ms", s * 5000 + 4500},
                                {"text", text}, {"confidence", 0.9}});
        }
        std::ofstream(folder / "transcript.json")
            << nlohmann::json{{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", "2024-01-01T00:00:00Z"},
                              {"languages", {{"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", segments}}
                   .dump();
    }
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One request on a fresh connection; the status, or 0 when the exchange failed.
int exchange(int port, const std::string& request, std::string& response)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    response.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (response.size() < 12) return 0;
    return std::atoi(response.c_str() + 9);
}

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int clients = argc > 3 ? std::atoi(argv[3]) : 32;

    const fs::path root = fs::temp_directory_path() / ("vellumo-bench-mcp-" + std::to_string(::getpid()));
    const fs::path sessions = root / "Sessions";
    fs::create_directories(sessions);
    auto began = SteadyClock::now();
    writeArchive(sessions, meetings);
    SettingsStore settings(root / "settings.json");
    auto store = std::make_shared<Store>(root / "vellumo.sqlite", sessions, settings);
    store->sync().get();
    std::printf("archive: %d meetings, %d lines, indexed in %.1f s\n", meetings, meetings * 40,
                std::chrono::duration<double>(SteadyClock::now() - began).count());

    const std::string token = MCPAuth::generateToken();
    MCPService service(store, token, PortRange{39270, 39370});
    const int port = service.start().get();

    auto request = [&](const std::string& word) {
        const std::string body =
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                           {"params", {{"name", "search_transcripts"}, {"arguments", {{"text", word}, {"limit", 20}}}}}}
                .dump();
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };

    // A short warm-up, so the memory baseline includes the server's steady state.
    std::string response;
    for (int rank = 20; rank < 40; ++rank) exchange(port, request(topicWord(rank)), response);
    const long rssBefore = residentKiB();

    std::atomic<bool> stop{false};
    std::mutex merge;
    std::vector<double> latencies;
    long errors = 0;
    std::vector<std::thread> threads;
    const auto runStart = SteadyClock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            long failed = 0;
            std::string answer;
            for (std::size_t i = static_cast<std::size_t>(c); !stop; ++i) {
                const std::string text = request(topicWord(20 + static_cast<int>(i % 381)));
                const auto t0 = SteadyClock::now();
                const int status = exchange(port, text, answer);
                mine.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
                if (status != 200 || answer.find("\"isError\":false") == std::string::npos) ++failed;
            }
            std::lock_guard lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            errors += failed;
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - runStart).count();
    const long rssAfter = residentKiB();

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("%d clients for %.1f s: %zu requests, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms, "
                "%ld errors\n",
                clients, elapsed, latencies.size(), latencies.size() / elapsed, percentile(0.50), percentile(0.99),
                latencies.empty() ? 0.0 : latencies.back(), errors);
    std::printf("resident memory: %ld KiB after warm-up, %ld KiB after the run\n", rssBefore, rssAfter);

    service.stop().get();
    store.reset();
    if (!std::getenv("VELLUMO_BENCH_KEEP")) fs::remove_all(root);
    return 0;
}
