// Qwen3.5-4B throughput on random weights of the real dimensions in the 4-bit g64 format: the
// model folder is written to a temporary folder (about 2.4 GB), memory-mapped as the engine does,
// then a prompt is processed in one batch and tokens are generated one at a time.
//
// usage: bench_local_language [prompt=N] [tokens=N] [threads=N] [layers=N] [dir=PATH]
// Defaults: a 512-token prompt, 32 generated tokens, all available cores, all 32 layers, $TMPDIR.
// layers=N (a multiple of 4) keeps the first N layers for quick runs; rates are then for that depth.
#include "inference/AffineQuant.h"
#include "inference/Qwen35Model.h"
#include "inference/Safetensors.h"
#include "BenchClock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vellumo::inference;
using vellumo::bench::cpuSeconds;
using vellumo::bench::now;
using vellumo::bench::peakResidentKilobytes;

namespace {

struct TensorPlan {
    std::string name;
    SafetensorsDType dtype;
    std::vector<int64_t> shape;
    enum class Fill { codes, scales, biases, ones, small } fill;
    size_t bytes() const
    {
        size_t n = elementBytes(dtype);
        for (const int64_t d : shape)
            n *= static_cast<size_t>(d);
        return n;
    }
};

void addLinear(std::vector<TensorPlan>& plan, const std::string& path, int64_t out, int64_t in)
{
    plan.push_back({path + ".weight", SafetensorsDType::U32, {out, in / 8}, TensorPlan::Fill::codes});
    plan.push_back({path + ".scales", SafetensorsDType::BF16, {out, in / 64}, TensorPlan::Fill::scales});
    plan.push_back({path + ".biases", SafetensorsDType::BF16, {out, in / 64}, TensorPlan::Fill::biases});
}

// Streams the tensors to disk without holding the file in memory.
void writeModel(const std::string& folder, int layers)
{
    const int64_t hidden = 2560, inter = 9216, vocab = 248320, convDim = 8192, valueDim = 4096;
    std::vector<TensorPlan> plan;
    const std::string p = "language_model.model.";
    addLinear(plan, p + "embed_tokens", vocab, hidden);
    plan.push_back({p + "norm.weight", SafetensorsDType::BF16, {hidden}, TensorPlan::Fill::ones});
    for (int l = 0; l < layers; ++l) {
        const std::string lp = p + "layers." + std::to_string(l) + ".";
        plan.push_back({lp + "input_layernorm.weight", SafetensorsDType::BF16, {hidden}, TensorPlan::Fill::ones});
        plan.push_back({lp + "post_attention_layernorm.weight", SafetensorsDType::BF16, {hidden}, TensorPlan::Fill::ones});
        addLinear(plan, lp + "mlp.gate_proj", inter, hidden);
        addLinear(plan, lp + "mlp.up_proj", inter, hidden);
        addLinear(plan, lp + "mlp.down_proj", hidden, inter);
        if ((l + 1) % 4 == 0) {
            addLinear(plan, lp + "self_attn.q_proj", 8192, hidden);
            addLinear(plan, lp + "self_attn.k_proj", 1024, hidden);
            addLinear(plan, lp + "self_attn.v_proj", 1024, hidden);
            addLinear(plan, lp + "self_attn.o_proj", hidden, 4096);
            plan.push_back({lp + "self_attn.q_norm.weight", SafetensorsDType::BF16, {256}, TensorPlan::Fill::ones});
            plan.push_back({lp + "self_attn.k_norm.weight", SafetensorsDType::BF16, {256}, TensorPlan::Fill::ones});
        } else {
            const std::string a = lp + "linear_attn.";
            addLinear(plan, a + "in_proj_qkv", convDim, hidden);
            addLinear(plan, a + "in_proj_z", valueDim, hidden);
            addLinear(plan, a + "in_proj_b", 32, hidden);
            addLinear(plan, a + "in_proj_a", 32, hidden);
            addLinear(plan, a + "out_proj", hidden, valueDim);
            plan.push_back({a + "conv1d.weight", SafetensorsDType::BF16, {convDim, 4, 1}, TensorPlan::Fill::small});
            plan.push_back({a + "A_log", SafetensorsDType::F32, {32}, TensorPlan::Fill::small});
            plan.push_back({a + "dt_bias", SafetensorsDType::BF16, {32}, TensorPlan::Fill::small});
            plan.push_back({a + "norm.weight", SafetensorsDType::BF16, {128}, TensorPlan::Fill::ones});
        }
    }
    nlohmann::ordered_json header = {{"__metadata__", {{"format", "mlx"}}}};
    size_t offset = 0;
    for (const auto& t : plan) {
        header[t.name] = {{"dtype", dtypeName(t.dtype)}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes()}}};
        offset += t.bytes();
    }
    const std::string text = header.dump();
    std::ofstream out(folder + "/model.safetensors", std::ios::binary);
    const uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::mt19937_64 rng(42);
    std::vector<uint8_t> chunk;
    for (const auto& t : plan) {
        size_t left = t.bytes();
        while (left > 0) {
            const size_t n = std::min<size_t>(left, 1 << 24);
            chunk.resize(n);
            if (t.fill == TensorPlan::Fill::codes || t.fill == TensorPlan::Fill::small) {
                for (size_t i = 0; i + 8 <= n; i += 8) {
                    const uint64_t r = rng();
                    std::memcpy(chunk.data() + i, &r, 8);
                }
                if (t.fill == TensorPlan::Fill::small)
                    for (size_t i = 0; i < n; i += elementBytes(t.dtype)) {
                        // Small finite numbers: bf16 0x3c00-ish range, f32 with a tame exponent.
                        if (t.dtype == SafetensorsDType::BF16) {
                            const uint16_t v = floatToBf16(static_cast<float>(static_cast<int>(chunk[i] % 64) - 32) / 256.0f);
                            std::memcpy(chunk.data() + i, &v, 2);
                        } else {
                            const float v = static_cast<float>(chunk[i] % 32) / 16.0f - 1.0f;
                            std::memcpy(chunk.data() + i, &v, 4);
                        }
                    }
            } else {
                const float value = t.fill == TensorPlan::Fill::ones ? 1.0f : t.fill == TensorPlan::Fill::scales ? 0.004f : -0.03f;
                const uint16_t v = floatToBf16(value);
                for (size_t i = 0; i + 2 <= n; i += 2)
                    std::memcpy(chunk.data() + i, &v, 2);
            }
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    nlohmann::json text_config = {{"hidden_size", hidden}, {"num_hidden_layers", layers}, {"intermediate_size", inter},
        {"num_attention_heads", 16}, {"num_key_value_heads", 4}, {"head_dim", 256}, {"attn_output_gate", true},
        {"linear_num_key_heads", 16}, {"linear_key_head_dim", 128}, {"linear_num_value_heads", 32},
        {"linear_value_head_dim", 128}, {"linear_conv_kernel_dim", 4}, {"rms_norm_eps", 1e-6}, {"vocab_size", vocab},
        {"full_attention_interval", 4}, {"eos_token_id", 248044},
        {"rope_parameters", {{"rope_theta", 1e7}, {"partial_rotary_factor", 0.25}}}, {"tie_word_embeddings", true}};
    const nlohmann::json quant = {{"group_size", 64}, {"bits", 4}, {"mode", "affine"}};
    std::ofstream(folder + "/config.json") << nlohmann::json{{"model_type", "qwen3_5"}, {"text_config", text_config},
        {"tie_word_embeddings", true}, {"quantization", quant}}.dump();
}

double peakResidentGiB() { return static_cast<double>(peakResidentKilobytes()) / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char** argv)
{
    int promptTokens = 512, generated = 32, threads = ThreadPool::availableCores(), layers = 32;
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "prompt")
            promptTokens = std::max(1, std::atoi(value.c_str()));
        else if (key == "tokens")
            generated = std::max(1, std::atoi(value.c_str()));
        else if (key == "threads")
            threads = std::max(1, std::atoi(value.c_str()));
        else if (key == "layers")
            layers = std::clamp(std::atoi(value.c_str()) / 4 * 4, 4, 32);
        else if (key == "dir")
            dir = value;
        else {
            std::fprintf(stderr, "usage: %s [prompt=N] [tokens=N] [threads=N] [layers=N] [dir=PATH]\n", argv[0]);
            return 2;
        }
    }
    char folderTemplate[4096];
    std::snprintf(folderTemplate, sizeof folderTemplate, "%s/qwen35-bench-XXXXXX", dir.c_str());
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    const double w0 = now();
    writeModel(folder, layers);
    const double fileGiB = static_cast<double>(std::filesystem::file_size(folder + "/model.safetensors")) / (1 << 30);
    std::printf("Qwen3.5-4B shapes, %d layers, 4-bit g64: %.2f GiB written in %.1f s\n", layers, fileGiB, now() - w0);

    {
        auto model = Qwen35Model::load(folder, std::make_shared<ThreadPool>(threads));
        std::vector<int32_t> prompt(static_cast<size_t>(promptTokens));
        std::mt19937 rng(7);
        for (auto& t : prompt)
            t = static_cast<int32_t>(rng() % 248000);
        const double p0 = now(), pc0 = cpuSeconds();
        auto logits = model->prefill(prompt);
        const double prefillSeconds = now() - p0, prefillCpu = cpuSeconds() - pc0;
        const double g0 = now(), gc0 = cpuSeconds();
        for (int i = 0; i < generated; ++i) {
            const auto next = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            logits = model->decode(next);
        }
        const double generateSeconds = now() - g0, generateCpu = cpuSeconds() - gc0;
        // Processor seconds per wall second tell how many cores the run really had on a shared machine.
        std::printf("threads %d: prefill %d tokens %.1f tokens/s (%.1f cores busy), generation %d tokens %.2f tokens/s "
                    "(%.1f cores busy)\n",
            threads, promptTokens, promptTokens / prefillSeconds, prefillCpu / prefillSeconds, generated,
            generated / generateSeconds, generateCpu / generateSeconds);
        std::printf("peak resident %.2f GiB (weights file %.2f GiB, caches %.1f MiB at %d tokens)\n", peakResidentGiB(),
            fileGiB, static_cast<double>(model->cacheBytes()) / (1 << 20), promptTokens + generated);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
