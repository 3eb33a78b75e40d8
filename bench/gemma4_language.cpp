// Gemma 4 12B throughput on random weights of the published dimensions in the 4-bit g64 format
// (hidden 3840, 16 query heads; sliding layers 8 × 256 key/value heads with a 1024-token window,
// every sixth layer global with one 512-wide key that is also the value; 262,144 tokens, tied head).
// The model folder is written to a temporary folder (about 6.7 GB for all 48 layers), memory-mapped
// as the engine does, then a prompt is processed in one batch and tokens are generated one at a time.
// Prints tokens per second and the peak resident memory; asserts nothing. Beside generation's rate:
// its bytes read per token (every weight and the caches it sees) times its tokens per second against
// the plain memory read rate of the same threads, measured after the run (aim 85 %).
// Then, with the model still mapped, every layer's key/value cache (made as the model makes it) is
// filled to context=N positions directly, without running the layers over a prompt that long, and
// the peak resident memory is set against the weights file plus those caches.
//
// usage: bench_gemma4_language [prompt=N] [tokens=N] [threads=N] [layers=N] [context=N] [mlp8] [dir=PATH] [model=PATH]
// Defaults: a 512-token prompt, 32 generated tokens, all available cores, all 48 layers, a 32,768-token
// context (0 skips it), $TMPDIR.
// layers=N (a multiple of 6) keeps the first N layers for machines without the memory; rates are
// then for that depth. mlp8 stores the feed-forward weights at 8 bits (the other published revision).
// model=PATH keeps the model folder there and reuses it in later runs of the same layers and mlp8.
#include "inference/chat/Gemma4Model.h"
#include "inference/formats/Safetensors.h"
#include "inference/runtime/ThreadPool.h"

#include "ChatModelBench.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vellumo::inference;
using namespace vellumo::bench;

namespace {

void writeModel(const std::string& folder, int layers, bool mlp8)
{
    const int64_t hidden = 3840, inter = 15360, vocab = 262144;
    std::vector<PlannedTensor> plan;
    const std::string p = "language_model.model.";
    planLinear(plan, p + "embed_tokens", vocab, hidden, 4);
    planVector(plan, p + "norm.weight", {hidden});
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
        planVector(plan, lp + "self_attn.q_norm.weight", {headDim});
        planVector(plan, lp + "self_attn.k_norm.weight", {headDim});
        const int bits = mlp8 ? 8 : 4;
        for (const char* m : {"gate_proj", "up_proj"})
            planLinear(plan, lp + "mlp." + m, inter, hidden, bits);
        planLinear(plan, lp + "mlp.down_proj", hidden, inter, bits);
        if (mlp8)
            for (const char* m : {"gate_proj", "up_proj", "down_proj"})
                quant[lp + "mlp." + m] = {{"group_size", 64}, {"bits", 8}};
        for (const char* n : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm", "post_feedforward_layernorm"})
            planVector(plan, lp + n + ".weight", {hidden});
        planVector(plan, lp + "layer_scalar", {1});
    }
    writeSafetensors(folder + "/model.safetensors", plan);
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
    reportContextMemory(caches, 0, context, fileGiB);
}

} // namespace

int main(int argc, char** argv)
{
    BenchArguments args;
    if (!args.parse(argc, argv, {"prompt", "tokens", "threads", "layers", "context", "mlp8", "dir", "model"},
            "[prompt=N] [tokens=N] [threads=N] [layers=N] [context=N] [mlp8] [dir=PATH] [model=PATH]"))
        return 2;
    const int promptTokens = args.number("prompt", 512), generated = args.number("tokens", 32);
    const int threads = args.number("threads", ThreadPool::availableCores());
    const int layers = std::clamp(args.number("layers", 48) / 6 * 6, 6, 48), context = args.number("context", 32768, 0);
    const bool mlp8 = args.has("mlp8");
    const std::string settings = "gemma4 layers=" + std::to_string(layers) + (mlp8 ? " mlp8" : "");
    const BenchModelFolder where = benchModelFolder(args, "gemma4-bench", settings);
    const std::string& folder = where.path;
    if (folder.empty())
        return 1;
    const double w0 = now();
    if (!where.reuse)
        writeModel(folder, layers, mlp8);
    recordBenchModel(where, settings);
    const double fileGiB = static_cast<double>(std::filesystem::file_size(folder + "/model.safetensors")) / (1 << 30);
    std::printf("Gemma 4 12B shapes, %d of 48 layers, %s: %.2f GiB %s in %.1f s\n", layers,
        mlp8 ? "4-bit, feed-forward 8-bit" : "4-bit g64", fileGiB, where.reuse ? "reused" : "written", now() - w0);

    {
        const auto pool = std::make_shared<ThreadPool>(threads);
        readIntoPageCache(folder + "/model.safetensors");
        auto model = Gemma4Model::load(folder, pool);
        const ChatRun run = runChatModel(*model, promptTokens, generated, 262000);
        printChatRun(run, threads, promptTokens, generated);
        std::vector<std::pair<int64_t, int64_t>> attention;
        for (size_t l = 0; l < model->config().slidingLayers.size(); ++l) {
            const KeyValueCache cache = Gemma4Model::layerCache(model->config(), l);
            attention.emplace_back(cache.width(), cache.window());
        }
        std::printf("peak resident %.2f GiB (weights file %.2f GiB, caches %.1f MiB)\n",
            static_cast<double>(peakResidentKilobytes()) / (1024.0 * 1024.0), fileGiB,
            static_cast<double>(model->cacheBytes()) / (1 << 20));
        if (context > 0)
            fillContext(model->config(), context, fileGiB);
        // After the memory figures (the read-rate buffer would count in them). Every weight is read
        // once per token: the layers' and, tied, the embedding table as the head.
        printGenerationBandwidth(*pool, run, generated, static_cast<double>(std::filesystem::file_size(folder + "/model.safetensors")),
            cacheBytesPerToken(attention, promptTokens, promptTokens + generated), 0.0);
    }
    if (!where.keep)
        std::filesystem::remove_all(folder);
    return 0;
}
