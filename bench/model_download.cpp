// Downloads a large file from a loopback server and reports the rate, once as a bare transfer
// into the partial file and once as the full verified download (the bytes hashed with SHA-1 and
// SHA-256 as they arrive, checked, synced and moved into place), beside the rate at which one
// thread hashes the file on this machine at the moment. The processor time of each run (all
// threads, the server's too) shows what the rate would be on free cores when others compete.
//
// Usage: bench_model_download [gigabytes] [folder]. The folder defaults to /dev/shm when it
// exists, so the figures measure the transfer and the hashing rather than the disk.
#include "downloads/DownloadCancellation.h"
#include "downloads/FileDigest.h"
#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"

#include "BenchCpuTime.h"
#include "ScriptedHttpServer.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>

using namespace vellumo;
using test::ScriptedHttpServer;

namespace {

constexpr std::size_t block = 1 << 20;

// The body: one random mebibyte, each copy stamped with its index so no two are alike.
struct Body {
    std::vector<char> pattern = std::vector<char>(block);
    std::int64_t length = 0;

    explicit Body(std::int64_t bytes) : length(bytes)
    {
        std::mt19937 random(7);
        for (auto& byte : pattern) byte = static_cast<char>(random());
    }
    void fill(std::int64_t offset, char* out, std::size_t size) const
    {
        while (size > 0) {
            const std::int64_t index = offset / static_cast<std::int64_t>(block);
            const auto within = static_cast<std::size_t>(offset % static_cast<std::int64_t>(block));
            const std::size_t n = std::min(size, block - within);
            std::memcpy(out, pattern.data() + within, n);
            for (std::size_t at = within; at < sizeof index && at < within + n; ++at)
                out[at - within] = reinterpret_cast<const char*>(&index)[at];
            out += n;
            offset += static_cast<std::int64_t>(n);
            size -= n;
        }
    }
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const double gigabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::filesystem::path base = argc > 2 ? argv[2] : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    const auto folder = base / fmt::format("vellumo-download-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    const Body body(static_cast<std::int64_t>(gigabytes * 1e9));
    fmt::print("body {:.2f} GB in {}\n", body.length / 1e9, folder.string());
    std::string sha256; // reported by the server once known, as a model hub does

    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) {
        ScriptedHttpServer::Reply reply;
        reply.headers = {{"ETag", "\"bench\""}, {"X-Linked-Etag", "\"" + sha256 + "\""}};
        reply.generatedLength = body.length;
        reply.generate = [&](std::int64_t offset, char* out, std::size_t size) { body.fill(offset, out, size); };
        return reply;
    });

    const auto partial = folder / "model.bin.partial";
    auto start = std::chrono::steady_clock::now();
    double cpuStart = bench::cpuSeconds();
    auto reply = ResumableDownload::stream({server.url("/model.bin"), {}}, partial, 0, {}, {});
    const double bare = seconds(start);
    const double bareCpu = bench::cpuSeconds() - cpuStart;
    if (reply.statusCode != 200 || ResumableDownload::existingSize(partial) != body.length) {
        fmt::print(stderr, "bare transfer failed: status {}\n", reply.statusCode);
        return 1;
    }
    fmt::print("transfer only:           {:8.0f} MB/s ({:.2f} s, processor {:.2f} s)\n", body.length / 1e6 / bare, bare,
               bareCpu);

    // What one thread hashes on this machine right now, for judging the figure below.
    std::string sha1;
    for (auto algorithm : {DigestAlgorithm::sha1, DigestAlgorithm::sha256}) {
        start = std::chrono::steady_clock::now();
        auto digest = fileDigest(partial, algorithm);
        const double hashing = seconds(start);
        fmt::print("{:7} of the file alone:  {:5.0f} MB/s\n", toString(algorithm), body.length / 1e6 / hashing);
        (algorithm == DigestAlgorithm::sha1 ? sha1 : sha256) = digest;
    }
    ResumableDownload::discard(partial);

    VerifiedDownload::Target target{"model.bin", server.url("/model.bin"), folder / "model.bin", body.length,
                                    {{DigestAlgorithm::sha1, sha1}}};
    start = std::chrono::steady_clock::now();
    cpuStart = bench::cpuSeconds();
    double lastByte = 0;
    VerifiedDownload::Options options;
    options.onVerifying = [&] { lastByte = seconds(start); };
    VerifiedDownload::run(target, options);
    const double verified = seconds(start);
    const double verifiedCpu = bench::cpuSeconds() - cpuStart;
    fmt::print("hashed, verified, moved: {:8.0f} MB/s ({:.2f} s, {:.2f} s of it after the last byte, processor {:.2f} s)\n",
               body.length / 1e6 / verified, verified, verified - lastByte, verifiedCpu);

    std::filesystem::remove_all(folder);
    return 0;
}
