// Gemma 4 12B throughput on random weights of the published dimensions in the 4-bit g64 format
// (hidden 3840, 16 query heads; sliding layers 8 × 256 key/value heads with a 1024-token window,
// every sixth layer global with one 512-wide key that is also the value; 262,144 tokens, tied head).
// The model folder is written to a temporary folder (about 6.7 GB for all 48 layers), memory-mapped
// as the engine does, then a prompt is processed in one batch and tokens are generated one at a time.
// Prints tokens per second and the peak resident memory; asserts nothing.
// Then, with the model still mapped, every layer's key/value cache (made as the model makes it) is
// filled to context=N positions directly, without running the layers over a prompt that long, and
// the peak resident memory is set against the weights file plus those caches.
//
// usage: bench_gemma4_language [prompt=N] [tokens=N] [threads=N] [layers=N] [context=N] [mlp8] [dir=PATH]
// Defaults: a 512-token prompt, 32 generated tokens, all available cores, all 48 layers, a 32,768-token
// context (0 skips it), $TMPDIR.
// layers=N (a multiple of 6) keeps the first N layers for machines without the memory; rates are
// then for that depth. mlp8 stores the feed-forward weights at 8 bits (the other published revision).
#include "inference/Gemma4Model.h"
#include "inference/Safetensors.h"
#include "inference/ThreadPool.h"

#include "BenchCpuTime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vellumo::inference;

namespace {

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct PlannedTensor {
    std::string name;
    SafetensorsDType dtype;
    std::vector<int64_t> shape;
    bool codes = false; // random packed codes; otherwise one repeated BF16 value
    float value = 0;
    size_t bytes() const
    {
        size_t n = elementBytes(dtype);
        for (const int64_t d : shape)
            n *= static_cast<size_t>(d);
        return n;
    }
};

// Scale and bias keep dequantised weights centred on zero with a spread of about ±0.03.
void planLinear(std::vector<PlannedTensor>& plan, const std::string& path, int64_t out, int64_t in, int bits)
{
    plan.push_back({path + ".weight", SafetensorsDType::U32, {out, in * bits / 32}, true});
    const float scale = 0.06f / static_cast<float>((1 << bits) - 1);
    plan.push_back({path + ".scales", SafetensorsDType::BF16, {out, in / 64}, false, scale});
    plan.push_back({path + ".biases", SafetensorsDType::BF16, {out, in / 64}, false, -0.03f});
}

void planVector(std::vector<PlannedTensor>& plan, const std::string& name, int64_t width, float value = 1.0f)
{
    plan.push_back({name, SafetensorsDType::BF16, {width}, false, value});
}

// Streams the tensors to disk without holding the file in memory.
void writeModel(const std::string& folder, int layers, bool mlp8)
{
    const int64_t hidden = 3840, inter = 15360, vocab = 262144;
    std::vector<PlannedTensor> plan;
    const std::string p = "language_model.model.";
    planLinear(plan, p + "embed_tokens", vocab, hidden, 4);
    planVector(plan, p + "norm.weight", hidden);
    nlohmann::json types = nlohmann::json::array();
    nlohmann::json quant = {{"group_size", 64}, {"bits", 4}, {"mode", "affine"}};
    for (int l = 0; l < layers; ++l) {
        const bool global = l % 6 == 5;
        types.push_back(global ? "full_attention" : "sliding_attention");
        const std::string lp = p + "layers." + std::to_string(l) + ".";
        const int64_t headDim = global ? 512 : 256, kvHeads = global ? 1 : 8;
        planLinear(plan, lp + "self_attn.q_proj", 16 * headDim, hidden, 4);
        planLinear(plan, lp + "self_attn.k_proj", kvHeads * headDim, hidden, 4);
        if (!global)
            planLinear(plan, lp + "self_attn.v_proj", kvHeads * headDim, hidden, 4);
        planLinear(plan, lp + "self_attn.o_proj", hidden, 16 * headDim, 4);
        planVector(plan, lp + "self_attn.q_norm.weight", headDim);
        planVector(plan, lp + "self_attn.k_norm.weight", headDim);
        const int bits = mlp8 ? 8 : 4;
        for (const char* m : {"gate_proj", "up_proj"})
            planLinear(plan, lp + "mlp." + m, inter, hidden, bits);
        planLinear(plan, lp + "mlp.down_proj", hidden, inter, bits);
        if (mlp8)
            for (const char* m : {"gate_proj", "up_proj", "down_proj"})
                quant[lp + "mlp." + m] = {{"group_size", 64}, {"bits", 8}};
        for (const char* n : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm", "post_feedforward_layernorm"})
            planVector(plan, lp + n + ".weight", hidden);
        plan.push_back({lp + "layer_scalar", SafetensorsDType::BF16, {1}, false, 1.0f});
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
            if (t.codes) {
                for (size_t i = 0; i + 8 <= n; i += 8) {
                    const uint64_t r = rng();
                    std::memcpy(chunk.data() + i, &r, 8);
                }
            } else {
                const uint16_t v = floatToBf16(t.value);
                for (size_t i = 0; i + 2 <= n; i += 2)
                    std::memcpy(chunk.data() + i, &v, 2);
            }
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    const nlohmann::json textConfig = {{"model_type", "gemma4_unified_text"}, {"hidden_size", hidden},
        {"num_hidden_layers", layers}, {"intermediate_size", inter}, {"num_attention_heads", 16}, {"head_dim", 256},
        {"num_key_value_heads", 8}, {"global_head_dim", 512}, {"num_global_key_value_heads", 1}, {"attention_k_eq_v", true},
        {"hidden_activation", "gelu_pytorch_tanh"}, {"rms_norm_eps", 1e-6}, {"vocab_size", vocab}, {"sliding_window", 1024},
        {"layer_types", types}, {"final_logit_softcapping", 30.0}, {"tie_word_embeddings", true},
        {"rope_parameters",
            {{"full_attention", {{"rope_type", "proportional"}, {"rope_theta", 1e6}, {"partial_rotary_factor", 0.25}}},
                {"sliding_attention", {{"rope_type", "default"}, {"rope_theta", 1e4}}}}},
        {"eos_token_id", 1}};
    std::ofstream(folder + "/config.json") << nlohmann::json{{"model_type", "gemma4_unified"}, {"text_config", textConfig},
        {"tie_word_embeddings", true}, {"eos_token_id", {1, 106}}, {"quantization", quant}}.dump();
}

void fillContext(const Gemma4Config& config, int64_t context, double fileGiB)
{
    std::vector<KeyValueCache> caches;
    for (size_t l = 0; l < config.slidingLayers.size(); ++l)
        caches.push_back(Gemma4Model::layerCache(config, l));
    constexpr int64_t chunk = 256;
    std::vector<float> rows;
    size_t bytes = 0;
    for (KeyValueCache& cache : caches) {
        rows.assign(static_cast<size_t>(chunk * cache.width()), 0.25f);
        for (int64_t at = 0; at < context; at += chunk)
            cache.append(rows.data(), rows.data(), std::min(chunk, context - at));
        bytes += cache.bytes();
    }
    const double cacheGiB = static_cast<double>(bytes) / (1 << 30);
    const double peakGiB = static_cast<double>(vellumo::bench::peakResidentKilobytes()) / (1024.0 * 1024.0);
    std::printf("%lld-token context: caches %.1f MiB; peak resident %.2f GiB = %.1f %% over weights file + caches %.2f GiB (aim 15 %%)\n",
        static_cast<long long>(context), cacheGiB * 1024, peakGiB, 100.0 * (peakGiB / (fileGiB + cacheGiB) - 1.0), fileGiB + cacheGiB);
}

} // namespace

int main(int argc, char** argv)
{
    int promptTokens = 512, generated = 32, threads = ThreadPool::availableCores(), layers = 48, context = 32768;
    bool mlp8 = false;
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
            layers = std::clamp(std::atoi(value.c_str()) / 6 * 6, 6, 48);
        else if (key == "context")
            context = std::max(0, std::atoi(value.c_str()));
        else if (key == "mlp8")
            mlp8 = true;
        else if (key == "dir")
            dir = value;
        else {
            std::fprintf(stderr, "usage: %s [prompt=N] [tokens=N] [threads=N] [layers=N] [context=N] [mlp8] [dir=PATH]\n", argv[0]);
            return 2;
        }
    }
    char folderTemplate[4096];
    std::snprintf(folderTemplate, sizeof folderTemplate, "%s/gemma4-bench-XXXXXX", dir.c_str());
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    const double w0 = seconds();
    writeModel(folder, layers, mlp8);
    const double fileGiB = static_cast<double>(std::filesystem::file_size(folder + "/model.safetensors")) / (1 << 30);
    std::printf("Gemma 4 12B shapes, %d of 48 layers, %s: %.2f GiB written in %.1f s\n", layers,
        mlp8 ? "4-bit, feed-forward 8-bit" : "4-bit g64", fileGiB, seconds() - w0);

    {
        auto model = Gemma4Model::load(folder, std::make_shared<ThreadPool>(threads));
        std::vector<int32_t> prompt(static_cast<size_t>(promptTokens));
        std::mt19937 rng(7);
        for (auto& t : prompt)
            t = static_cast<int32_t>(rng() % 262000);
        const double c0 = vellumo::bench::cpuSeconds(), p0 = seconds();
        auto logits = model->prefill(prompt);
        const double prefillSeconds = seconds() - p0, prefillCpu = vellumo::bench::cpuSeconds() - c0;
        const double c1 = vellumo::bench::cpuSeconds(), g0 = seconds();
        for (int i = 0; i < generated; ++i) {
            const auto next = static_cast<int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            logits = model->decode(next);
        }
        const double generateSeconds = seconds() - g0, generateCpu = vellumo::bench::cpuSeconds() - c1;
        std::printf("threads %d: prefill %d tokens %.1f tokens/s (%.0f processor-s), generation %d tokens %.2f tokens/s (%.1f processor-s)\n",
            threads, promptTokens, promptTokens / prefillSeconds, prefillCpu, generated, generated / generateSeconds, generateCpu);
        std::printf("peak resident %.2f GiB (weights file %.2f GiB, caches %.1f MiB)\n",
            static_cast<double>(vellumo::bench::peakResidentKilobytes()) / (1024.0 * 1024.0), fileGiB,
            static_cast<double>(model->cacheBytes()) / (1 << 20));
        if (context > 0)
            fillContext(model->config(), context, fileGiB);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
