// The local embedding model on random weights of the published model's dimensions (24 layers,
// width 768, 262,144 tokens, 4-bit groups of 64, dense maps 768 -> 3072 -> 768): texts of about
// 200 tokens (a transcript chunk) embedded in one call. Prints texts per second, tokens per second
// and the peak resident memory; asserts nothing.
//
// The same texts then run on `compare` threads in the same process, and the figure is shown beside
// its limit: the rate those threads reach scaled up to `threads`, what a perfect spread of the work
// would give. Their processor seconds per text tell the same apart from the machine's load.
//
//   bench_local_embedding [texts=32] [tokens=200] [threads=all] [compare=2, 0 for none]   (key=value)
#include "inference/embedding/EmbeddingGemma.h"
#include "inference/formats/AffineQuant.h"
#include "inference/formats/Safetensors.h"
#include "inference/runtime/ThreadPool.h"

#include "BenchArguments.h"
#include "BenchClock.h"
#include "BenchPeakRate.h"
#include "RandomEmbeddingModel.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace vellumo::inference;
namespace fs = std::filesystem;
using namespace vellumo::bench::embedding_gemma;
using vellumo::bench::peakResidentKilobytes;

namespace {

// Multiply-adds of embedding one text of `tokens` tokens: every layer's matrices for each token,
// attention over the whole text (the window is wider than a chunk), then the two dense maps once.
double multiplyAddsPerText(int64_t tokens)
{
    const double t = static_cast<double>(tokens);
    const double matrices = static_cast<double>(hidden * heads * headDim * 2 + hidden * headDim * 2 + hidden * intermediate * 3);
    const double attention = t * static_cast<double>(heads * headDim * 2);
    return static_cast<double>(layers) * t * (matrices + attention) + static_cast<double>(hidden * 3072 * 2);
}

struct Run {
    int threads = 0;
    double seconds = 0, cpu = 0;
    size_t width = 0;
};

// One call embedding every text on a pool of `threads`, after a warm-up of one text.
Run embedAll(const fs::path& folder, int threads, const std::vector<std::vector<int32_t>>& inputs)
{
    auto model = EmbeddingGemma::load(folder, std::make_shared<ThreadPool>(threads));
    (void)model->embed({inputs.front()});
    const double start = vellumo::bench::now(), startCpu = vellumo::bench::cpuSeconds();
    const auto vectors = model->embed(inputs);
    return {threads, vellumo::bench::now() - start, vellumo::bench::cpuSeconds() - startCpu, vectors.front().size()};
}

} // namespace

int main(int argc, char** argv)
{
    vellumo::bench::BenchArguments args;
    if (!args.parse(argc, argv, {"texts", "tokens", "threads", "compare"}, "[texts=N] [tokens=N] [threads=N] [compare=N]"))
        return 2;
    const int texts = args.number("texts", 32), tokens = args.number("tokens", 200, 2);
    const int threads = args.number("threads", ThreadPool::availableCores());
    const int compare = args.number("compare", 2, 0);
    const fs::path folder = fs::temp_directory_path() / fmt::format("vellumo-bench-embedding-{}", ::getpid());
    writeEmbeddingGemmaModel(folder);
    const long before = peakResidentKilobytes();

    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> token(4, static_cast<int32_t>(vocabulary - 1));
    std::vector<std::vector<int32_t>> inputs(static_cast<size_t>(texts));
    for (auto& ids : inputs) {
        ids.push_back(2);
        for (int i = 0; i < tokens - 2; ++i) ids.push_back(token(rng));
        ids.push_back(1);
    }
    // Processor seconds per wall second tell how many cores the run really had on a shared machine.
    const auto print = [&](const Run& run) {
        fmt::print("{} texts of {} tokens on {} threads: {:.2f} s, {:.1f} texts/s, {:.0f} tokens/s ({:.1f} cores busy, "
                   "{:.3f} processor-s per text), vector length {}\n",
                   texts, tokens, run.threads, run.seconds, texts / run.seconds, texts * tokens / run.seconds,
                   run.cpu / run.seconds, run.cpu / texts, run.width);
    };
    const Run run = embedAll(folder, threads, inputs);
    print(run);
    if (compare > 0 && compare < threads) {
        const Run base = embedAll(folder, compare, inputs);
        print(base);
        const double limit = texts / base.seconds * threads / compare;
        fmt::print("{} threads: {:.1f} texts/s beside a limit of {:.1f} ({} threads' {:.1f} texts/s times {}/{}): {:.0f} % "
                   "of it; processor-s per text {:.3f} against {:.3f}\n",
                   threads, texts / run.seconds, limit, compare, texts / base.seconds, threads, compare,
                   100.0 * texts / run.seconds / limit, run.cpu / texts, base.cpu / texts);
    }
    {
        ThreadPool pool(threads);
        vellumo::bench::printArithmeticLimit(pool, "arithmetic limit", multiplyAddsPerText(tokens), "text", run.cpu / texts);
    }
    fmt::print("peak resident memory: {:.1f} MB (weights file {:.1f} MB; {:.1f} MB before loading)\n",
               peakResidentKilobytes() / 1024.0, fs::file_size(folder / "model.safetensors") / 1e6, before / 1024.0);
    fs::remove_all(folder);
    return 0;
}
