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
using vellumo::bench::peakResidentKilobytes;

namespace {

constexpr int64_t hidden = 768, layers = 24, heads = 3, headDim = 256, intermediate = 1152, vocabulary = 262144;

std::vector<uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

void addLinear(std::vector<SafeTensorRecord>& records, const std::string& name, int64_t out, int64_t in, std::mt19937& rng)
{
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(in)));
    const QuantParams params{4, 64};
    std::vector<uint8_t> packed(static_cast<size_t>(out * in / 2));
    std::vector<float> scales(static_cast<size_t>(out * in / 64)), biases(scales.size()), row(static_cast<size_t>(in));
    // A few distinct rows repeated keep the set-up quick; the products read every byte anyway.
    for (int64_t r = 0; r < out; ++r) {
        if (r < 64)
            for (float& value : row) value = normal(rng);
        affineQuantizeRow(row.data(), in, params, packed.data() + r * in / 2, scales.data() + r * in / 64,
                          biases.data() + r * in / 64);
    }
    records.push_back({name + ".weight", SafetensorsDType::U32, {out, in / 8}, std::move(packed)});
    records.push_back({name + ".scales", SafetensorsDType::F32, {out, in / 64}, bytesOf(scales)});
    records.push_back({name + ".biases", SafetensorsDType::F32, {out, in / 64}, bytesOf(biases)});
}

void addNorm(std::vector<SafeTensorRecord>& records, const std::string& name, int64_t width)
{
    records.push_back({name, SafetensorsDType::F32, {width}, bytesOf(std::vector<float>(static_cast<size_t>(width), 0.0f))});
}

fs::path writeModel(const fs::path& folder)
{
    fs::create_directories(folder);
    std::mt19937 rng(7);
    std::vector<SafeTensorRecord> records;
    addLinear(records, "model.embed_tokens", vocabulary, hidden, rng);
    for (int64_t i = 0; i < layers; ++i) {
        const std::string l = fmt::format("model.layers.{}.", i);
        addLinear(records, l + "self_attn.q_proj", heads * headDim, hidden, rng);
        addLinear(records, l + "self_attn.k_proj", headDim, hidden, rng);
        addLinear(records, l + "self_attn.v_proj", headDim, hidden, rng);
        addLinear(records, l + "self_attn.o_proj", hidden, heads * headDim, rng);
        addLinear(records, l + "mlp.gate_proj", intermediate, hidden, rng);
        addLinear(records, l + "mlp.up_proj", intermediate, hidden, rng);
        addLinear(records, l + "mlp.down_proj", hidden, intermediate, rng);
        addNorm(records, l + "self_attn.q_norm.weight", headDim);
        addNorm(records, l + "self_attn.k_norm.weight", headDim);
        for (const char* norm : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm", "post_feedforward_layernorm"})
            addNorm(records, l + norm + ".weight", hidden);
    }
    addNorm(records, "model.norm.weight", hidden);
    addLinear(records, "dense.0", 3072, hidden, rng);
    addLinear(records, "dense.1", hidden, 3072, rng);
    const auto bytes = encodeSafetensors(records);
    std::ofstream(folder / "model.safetensors", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        static_cast<std::streamsize>(bytes.size()));
    nlohmann::json config = {{"hidden_size", hidden}, {"num_hidden_layers", layers}, {"num_attention_heads", heads},
                             {"num_key_value_heads", 1}, {"head_dim", headDim}, {"intermediate_size", intermediate},
                             {"vocab_size", vocabulary}, {"query_pre_attn_scalar", 256}, {"rms_norm_eps", 1e-6},
                             {"rope_theta", 1e6}, {"rope_local_base_freq", 1e4}, {"sliding_window", 512},
                             {"_sliding_window_pattern", 6}, {"use_bidirectional_attention", true},
                             {"max_position_embeddings", 2048}, {"quantization", {{"group_size", 64}, {"bits", 4}}}};
    std::ofstream(folder / "config.json") << config.dump();
    return folder;
}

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
    writeModel(folder);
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
