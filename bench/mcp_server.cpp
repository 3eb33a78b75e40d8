// The MCP server under load over the synthetic archive of bench_index_archive (one-hour
// meetings, about 600 lines each; 2,000 meetings make about 1.05 M lines). Each scenario
// runs its clients on fresh loopback connections for a fixed time: search_transcripts for
// the most common word, for rare words, for the most common word ranked by best match and
// within one week, list_meetings, list_meetings by the most common word, each with 8
// clients, list_meetings again with 32, then a mix with 32 clients; then the meetings list's own search for the most
// common word and for rare words, one search at a time. Prints requests per second,
// p50/p99/max latency, refused connections (closed unanswered or 503), other errors, the
// processor time a request (server and clients), the load average before and after and the
// resident memory; asserts nothing.
// Targets (2 cores, e.g. taskset -c 0,1): the common word p99 under 100 ms, rare words
// and list_meetings p99 under 20 ms, and no refused connection at 32 clients.
//
//   bench_mcp_server [meetings=2000] [seconds=10] [only=<part of scenario names>]
//   VELLUMO_BENCH_ARCHIVE=<folder>: write and index the archive there once and reuse it
#include "mcp/MCPAuth.h"
#include "mcp/MCPService.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "store/Store.h"

#include "SyntheticArchive.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The one-minute load average: the figures of a shared machine mean little without it.
double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Processor time of the whole process (server and clients) so far, in milliseconds: per
// request, a figure that the machine's other load changes less than the latencies.
double processorMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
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

struct Figures {
    std::vector<double> latencies;
    long refused = 0;
    long errors = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int meetings = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // Runs only the scenarios whose name holds this text (all when none is given).
    const std::string only = argc > 3 ? argv[3] : "";
    auto chosen = [&](const char* name) { return only.empty() || std::string(name).find(only) != std::string::npos; };

    const char* kept = std::getenv("VELLUMO_BENCH_ARCHIVE");
    const fs::path root = kept ? fs::path(kept) : fs::temp_directory_path() / ("vellumo-bench-mcp-" + std::to_string(::getpid()));
    const fs::path sessions = root / "Sessions";
    bench::Vocabulary vocabulary;
    auto began = SteadyClock::now();
    if (!fs::exists(sessions)) {
        bench::PhrasePool pool;
        std::mt19937 rng(7);
        for (int i = 0; i < meetings; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "2024.01.%05d-0900", i);
            bench::writeMeeting(sessions / name, i, vocabulary, pool, rng);
        }
    }
    SettingsStore settings(root / "settings.json");
    auto store = std::make_shared<Store>(root / "vellumo.sqlite", sessions, settings);
    store->sync().get();
    TranscriptQuery everything;
    std::printf("archive: %lld meetings, %lld lines, ready in %.1f s\n", static_cast<long long>(store->meetingCount().get()),
                static_cast<long long>(store->countUtterances(everything).get()),
                std::chrono::duration<double>(SteadyClock::now() - began).count());

    const std::string token = MCPAuth::generateToken();
    MCPService service(store, token, PortRange{39270, 39370});
    const int port = service.start().get();

    auto call = [&](const std::string& tool, nlohmann::json arguments) {
        const std::string body = nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                                {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
                                     .dump();
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Rare words: the second half of the vocabulary, a few hundred lines each at most.
    auto rare = [&](std::size_t i) { return vocabulary.words[2000 + i % 2000]; };
    using Request = std::function<std::string(std::size_t)>;
    const Request common = [&](std::size_t) { return call("search_transcripts", {{"text", "the"}, {"limit", 20}}); };
    const Request rareWord = [&](std::size_t i) { return call("search_transcripts", {{"text", rare(i)}, {"limit", 20}}); };
    const Request meetingsPage = [&](std::size_t i) {
        return call("list_meetings", {{"limit", 50}, {"offset", static_cast<int>(i % 20) * 50}});
    };
    const Request commonRanked = [&](std::size_t i) {
        return call("search_transcripts",
                    {{"text", "the"}, {"order", "best_match"}, {"limit", 20}, {"offset", static_cast<int>(i % 5) * 20}});
    };
    // One week of the archive's meetings (they start an hour apart from 2024-01-01).
    const Request commonInAWeek = [&](std::size_t i) {
        return call("search_transcripts", {{"text", "the"},
                                           {"from", "2024-02-01T00:00:00Z"},
                                           {"to", "2024-02-07T23:59:59Z"},
                                           {"limit", 20},
                                           {"offset", static_cast<int>(i % 5) * 20}});
    };
    const Request commonMeetings = [&](std::size_t i) {
        return call("list_meetings", {{"text", "the"}, {"limit", 50}, {"offset", static_cast<int>(i % 4) * 50}});
    };
    const Request mixed = [&](std::size_t i) {
        switch (i % 4) {
        case 0: return common(i);
        case 1: return meetingsPage(i);
        default: return rareWord(i);
        }
    };

    std::string response;
    for (std::size_t i = 0; i < 20; ++i) exchange(port, rareWord(i), response);
    const long rssBefore = residentKiB();

    auto run = [&](const char* name, int clients, const Request& request) {
        if (!chosen(name))
            return;
        std::atomic<bool> stop{false};
        std::mutex merge;
        Figures figures;
        std::vector<std::thread> threads;
        const double loadBefore = loadAverage();
        const double processorBefore = processorMs();
        const auto runStart = SteadyClock::now();
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                Figures mine;
                std::string answer;
                for (std::size_t i = static_cast<std::size_t>(c) * 7919; !stop; ++i) {
                    const std::string text = request(i);
                    const auto t0 = SteadyClock::now();
                    const int status = exchange(port, text, answer);
                    mine.latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
                    if (status == 0 || status == 503)
                        ++mine.refused;
                    else if (status != 200 || answer.find("\"isError\":false") == std::string::npos)
                        ++mine.errors;
                }
                std::lock_guard lock(merge);
                figures.latencies.insert(figures.latencies.end(), mine.latencies.begin(), mine.latencies.end());
                figures.refused += mine.refused;
                figures.errors += mine.errors;
            });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (auto& thread : threads) thread.join();
        const double elapsed = std::chrono::duration<double>(SteadyClock::now() - runStart).count();
        auto& latencies = figures.latencies;
        std::sort(latencies.begin(), latencies.end());
        auto percentile = [&](double p) {
            return latencies.empty() ? 0.0
                                     : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
        };
        std::printf("%-28s %2d clients, %.1f s: %6zu requests, %7.1f/s, p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms, "
                    "%ld refused, %ld errors, %.2f ms processor a request, load %.1f -> %.1f\n",
                    name, clients, elapsed, latencies.size(), latencies.size() / elapsed, percentile(0.50),
                    percentile(0.99), latencies.empty() ? 0.0 : latencies.back(), figures.refused, figures.errors,
                    latencies.empty() ? 0.0 : (processorMs() - processorBefore) / latencies.size(), loadBefore,
                    loadAverage());
        std::fflush(stdout);
    };
    run("search \"the\"", 8, common);
    run("search rare words", 8, rareWord);
    run("search \"the\" best_match", 8, commonRanked);
    run("search \"the\" in a week", 8, commonInAWeek);
    run("list_meetings", 8, meetingsPage);
    run("list_meetings, 32 clients", 32, meetingsPage);
    run("list_meetings \"the\"", 8, commonMeetings);
    run("mixed", 32, mixed);

    // The meetings list's own search, straight on the store, one search at a time: the first
    // searches of a word read the index's list (and, once per reader after a change, the
    // meetings' id runs); later ones reuse them until the index changes.
    auto listSearch = [&](const char* name, const std::function<std::string(std::size_t)>& word) {
        if (!chosen(name))
            return;
        std::vector<double> times;
        std::size_t hits = 0;
        for (std::size_t i = 0; i < 40; ++i) {
            const auto t0 = SteadyClock::now();
            const SegmentSearch found = store->segmentMatches(word(i), QueryBudget{SegmentSearch::defaultTime, {}, {}}).get();
            times.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
            hits = found.interrupted ? 0 : found.byFolder.size();
        }
        const double first = times.front();
        std::sort(times.begin(), times.end());
        std::printf("%-28s  1 client: 40 searches, first %7.2f ms, p50 %7.2f ms, max %7.2f ms, %zu meetings\n", name,
                    first, times[times.size() / 2], times.back(), hits);
        std::fflush(stdout);
    };
    listSearch("meetings list \"the\"", [](std::size_t) { return std::string("the"); });
    listSearch("meetings list rare words", rare);
    std::printf("resident memory: %ld KiB after warm-up, %ld KiB after the runs\n", rssBefore, residentKiB());

    service.stop().get();
    store.reset();
    if (!kept) fs::remove_all(root);
    return 0;
}
