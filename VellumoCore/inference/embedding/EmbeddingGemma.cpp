#include "inference/embedding/EmbeddingGemma.h"

#include "inference/kernels/Ops.h"
#include "inference/runtime/ThreadPool.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumo::inference {

namespace {

int64_t requiredInt(const nlohmann::json& config, const char* key)
{
    auto found = config.find(key);
    if (found == config.end() || !found->is_number_integer() || found->get<int64_t>() <= 0)
        throw EmbeddingModelError(fmt::format("config.json has no usable \"{}\"", key));
    return found->get<int64_t>();
}

double numberOr(const nlohmann::json& config, const char* key, double fallback)
{
    auto found = config.find(key);
    if (found == config.end() || found->is_null()) return fallback;
    if (!found->is_number()) throw EmbeddingModelError(fmt::format("config.json's \"{}\" is not a number", key));
    return found->get<double>();
}

// 1 + w of a norm's stored weights, checked against the width it normalises.
std::vector<float> normFactors(const WeightSet& weights, const std::string& name, int64_t width)
{
    const SafeTensor& tensor = weights.get(name, {width});
    std::vector<float> values = tensor.toFloats();
    for (float& value : values) value += 1.0f;
    return values;
}

void rmsNorm(ThreadPool& pool, float* x, int64_t rows, int64_t width, const std::vector<float>& factors, double eps)
{
    rmsNormRows(pool, x, rows, width, factors.data(), eps);
}

} // namespace

// cos and sin of every position's angles for one base: row t holds t·θ^(-2i/dim) for i < dim/2.
// The angles are the same in every layer of a base, so a batch builds them once for its longest text.
struct EmbeddingGemma::RotaryTable {
    int64_t half = 0;
    std::vector<float> cos, sin;

    RotaryTable(ThreadPool& pool, int64_t positions, int64_t dim, double theta)
        : half(dim / 2), cos(static_cast<size_t>(positions * half)), sin(cos.size())
    {
        std::vector<double> inverse(static_cast<size_t>(half));
        for (int64_t i = 0; i < half; ++i)
            inverse[static_cast<size_t>(i)] = std::pow(theta, -2.0 * static_cast<double>(i) / static_cast<double>(dim));
        pool.parallelFor(positions, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t)
                for (int64_t i = 0; i < half; ++i) {
                    const double angle = static_cast<double>(t) * inverse[static_cast<size_t>(i)];
                    cos[static_cast<size_t>(t * half + i)] = static_cast<float>(std::cos(angle));
                    sin[static_cast<size_t>(t * half + i)] = static_cast<float>(std::sin(angle));
                }
        });
    }

    // Rotate-half rotary positions on `heads` heads of width 2·half in each of `rows` rows (positions 0…).
    void rotate(ThreadPool& pool, float* x, int64_t rows, int64_t heads) const
    {
        const int64_t dim = 2 * half;
        pool.parallelFor(rows, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                const float* c = cos.data() + t * half;
                const float* s = sin.data() + t * half;
                for (int64_t h = 0; h < heads; ++h) {
                    float* head = x + (t * heads + h) * dim;
                    for (int64_t i = 0; i < half; ++i) {
                        const float a = head[i];
                        const float b = head[i + half];
                        head[i] = a * c[i] - b * s[i];
                        head[i + half] = b * c[i] + a * s[i];
                    }
                }
            }
        });
    }
};

EmbeddingGemma::Config EmbeddingGemma::Config::fromJson(const nlohmann::json& config)
{
    Config c;
    c.hidden = requiredInt(config, "hidden_size");
    c.layers = requiredInt(config, "num_hidden_layers");
    c.heads = requiredInt(config, "num_attention_heads");
    c.kvHeads = config.contains("num_key_value_heads") ? requiredInt(config, "num_key_value_heads") : c.heads;
    c.headDim = config.contains("head_dim") ? requiredInt(config, "head_dim") : c.hidden / c.heads;
    c.intermediate = requiredInt(config, "intermediate_size");
    c.vocabulary = requiredInt(config, "vocab_size");
    c.maxPositions = config.contains("max_position_embeddings") ? requiredInt(config, "max_position_embeddings") : 2048;
    c.eps = numberOr(config, "rms_norm_eps", 1e-6);
    c.ropeFull = numberOr(config, "rope_theta", 1e6);
    c.ropeSliding = numberOr(config, "rope_local_base_freq", 1e4);
    const double scalar = numberOr(config, "query_pre_attn_scalar", static_cast<double>(c.headDim));
    if (scalar <= 0) throw EmbeddingModelError("config.json's \"query_pre_attn_scalar\" is not positive");
    c.attentionScale = 1.0 / std::sqrt(scalar);
    if (c.heads % c.kvHeads != 0 || c.headDim % 2 != 0)
        throw EmbeddingModelError("config.json's head counts or head width do not fit together");
    if (config.value("use_bidirectional_attention", false) != true)
        throw EmbeddingModelError("config.json does not describe a bidirectional encoder");
    // A bidirectional sliding layer sees a symmetric band: half the window on either side.
    const int64_t window = config.contains("sliding_window") ? requiredInt(config, "sliding_window") : 512;
    c.slidingBand = window / 2 + 1;
    if (auto types = config.find("layer_types"); types != config.end() && types->is_array()) {
        if (static_cast<int64_t>(types->size()) != c.layers)
            throw EmbeddingModelError("config.json's \"layer_types\" does not name every layer");
        for (const auto& type : *types) {
            const std::string name = type.is_string() ? type.get<std::string>() : std::string();
            if (name != "sliding_attention" && name != "full_attention")
                throw EmbeddingModelError(fmt::format("unknown layer type \"{}\" in config.json", name));
            c.sliding.push_back(name == "sliding_attention");
        }
    } else {
        int64_t pattern = 6;
        for (const char* key : {"_sliding_window_pattern", "sliding_window_pattern"})
            if (config.contains(key)) pattern = requiredInt(config, key);
        for (int64_t i = 0; i < c.layers; ++i) c.sliding.push_back((i + 1) % pattern != 0);
    }
    return c;
}

std::unique_ptr<EmbeddingGemma> EmbeddingGemma::load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool)
{
    const nlohmann::json json = readModelJson(folder / "config.json");
    std::unique_ptr<EmbeddingGemma> model(new EmbeddingGemma());
    model->config_ = Config::fromJson(json);
    model->pool_ = std::move(pool);
    const Config& c = model->config_;
    const AffineQuant quant = AffineQuant::fromConfig(json);

    model->weights_.push_back(std::make_unique<WeightSet>(WeightSet::open(folder)));
    const WeightSet& main = *model->weights_.front();
    const std::string p = main.contains("model.embed_tokens.weight") ? "model." : "";
    model->embedding_ = quant.linear(main, p + "embed_tokens", c.vocabulary, c.hidden);
    for (int64_t i = 0; i < c.layers; ++i) {
        const std::string l = fmt::format("{}layers.{}.", p, i);
        Layer layer;
        layer.q = quant.linear(main, l + "self_attn.q_proj", c.heads * c.headDim, c.hidden);
        layer.k = quant.linear(main, l + "self_attn.k_proj", c.kvHeads * c.headDim, c.hidden);
        layer.v = quant.linear(main, l + "self_attn.v_proj", c.kvHeads * c.headDim, c.hidden);
        layer.o = quant.linear(main, l + "self_attn.o_proj", c.hidden, c.heads * c.headDim);
        layer.gate = quant.linear(main, l + "mlp.gate_proj", c.intermediate, c.hidden);
        layer.up = quant.linear(main, l + "mlp.up_proj", c.intermediate, c.hidden);
        layer.down = quant.linear(main, l + "mlp.down_proj", c.hidden, c.intermediate);
        layer.qNorm = normFactors(main, l + "self_attn.q_norm.weight", c.headDim);
        layer.kNorm = normFactors(main, l + "self_attn.k_norm.weight", c.headDim);
        layer.inputNorm = normFactors(main, l + "input_layernorm.weight", c.hidden);
        layer.postAttentionNorm = normFactors(main, l + "post_attention_layernorm.weight", c.hidden);
        layer.preFeedforwardNorm = normFactors(main, l + "pre_feedforward_layernorm.weight", c.hidden);
        layer.postFeedforwardNorm = normFactors(main, l + "post_feedforward_layernorm.weight", c.hidden);
        model->layers_.push_back(std::move(layer));
    }
    model->finalNorm_ = normFactors(main, p + "norm.weight", c.hidden);

    // The two dense maps: folded into the main weights, or in the sentence-transformers folders.
    const WeightSet* first = &main;
    const WeightSet* second = &main;
    std::string firstName = "dense.0", secondName = "dense.1";
    if (!main.contains("dense.0.weight")) {
        model->weights_.push_back(std::make_unique<WeightSet>(WeightSet::open(folder / "2_Dense")));
        model->weights_.push_back(std::make_unique<WeightSet>(WeightSet::open(folder / "3_Dense")));
        first = model->weights_[1].get();
        second = model->weights_[2].get();
        firstName = secondName = "linear";
    }
    const int64_t wide = first->get(firstName + ".weight").shape.at(0);
    model->dense0_ = quant.linear(*first, firstName, wide, c.hidden);
    const int64_t out = second->get(secondName + ".weight").shape.at(0);
    model->dense1_ = quant.linear(*second, secondName, out, wide);
    model->config_.outputWidth = out;
    return model;
}

std::vector<std::vector<float>> EmbeddingGemma::embed(const std::vector<std::vector<int32_t>>& texts) const
{
    for (const auto& ids : texts) {
        if (ids.empty() || static_cast<int64_t>(ids.size()) > config_.maxPositions)
            throw EmbeddingModelError(fmt::format("a text of {} tokens cannot be embedded (1 to {})", ids.size(), config_.maxPositions));
        for (int32_t id : ids)
            if (id < 0 || id >= config_.vocabulary) throw EmbeddingModelError(fmt::format("token id {} is outside the vocabulary", id));
    }
    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    if (texts.empty()) return vectors;
    size_t longest = 0;
    for (const auto& ids : texts) longest = std::max(longest, ids.size());
    const auto positions = static_cast<int64_t>(longest);
    const RotaryTable full(*pool_, positions, config_.headDim, config_.ropeFull);
    const RotaryTable sliding(*pool_, positions, config_.headDim, config_.ropeSliding);
    for (const auto& ids : texts) vectors.push_back(encode(ids, full, sliding));
    return vectors;
}

std::vector<float> EmbeddingGemma::encode(std::span<const int32_t> ids, const RotaryTable& fullRotary,
    const RotaryTable& slidingRotary) const
{
    ThreadPool& pool = *pool_;
    const Config& c = config_;
    const int64_t n = static_cast<int64_t>(ids.size());
    const int64_t H = c.hidden, D = c.headDim, qWidth = c.heads * D, kvWidth = c.kvHeads * D;
    const size_t rows = static_cast<size_t>(n);

    std::vector<float> x(rows * static_cast<size_t>(H));
    const float embedScale = std::sqrt(static_cast<float>(H));
    pool.parallelFor(n, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* row = x.data() + t * H;
            embedding_.dequantizeRow(ids[static_cast<size_t>(t)], row);
            for (int64_t i = 0; i < H; ++i) row[i] *= embedScale;
        }
    });

    std::vector<float> u(x.size()), q(rows * static_cast<size_t>(qWidth)), k(rows * static_cast<size_t>(kvWidth)),
        v(rows * static_cast<size_t>(kvWidth)), attended(q.size()), projected(x.size()),
        gate(rows * static_cast<size_t>(c.intermediate)), up(gate.size());
    for (size_t l = 0; l < layers_.size(); ++l) {
        const Layer& layer = layers_[l];
        const bool sliding = c.sliding[l];
        std::copy(x.begin(), x.end(), u.begin());
        rmsNorm(pool, u.data(), n, H, layer.inputNorm, c.eps);
        const LinearOutput attentionInputs[] = {{&layer.q, q.data()}, {&layer.k, k.data()}, {&layer.v, v.data()}};
        linearForward(pool, u.data(), n, attentionInputs, kernels_);
        rmsNorm(pool, q.data(), n * c.heads, D, layer.qNorm, c.eps);
        rmsNorm(pool, k.data(), n * c.kvHeads, D, layer.kNorm, c.eps);
        const RotaryTable& rotary = sliding ? slidingRotary : fullRotary;
        rotary.rotate(pool, q.data(), n, c.heads);
        rotary.rotate(pool, k.data(), n, c.kvHeads);

        bandAttention(pool, q.data(), k.data(), v.data(), n, c.heads, c.kvHeads, D, static_cast<float>(c.attentionScale),
            sliding ? c.slidingBand : n, attended.data());
        linearForward(pool, attended.data(), n, layer.o, projected.data(), kernels_);
        rmsNorm(pool, projected.data(), n, H, layer.postAttentionNorm, c.eps);
        addInPlace(pool, x.data(), projected.data(), n * H);

        std::copy(x.begin(), x.end(), u.begin());
        rmsNorm(pool, u.data(), n, H, layer.preFeedforwardNorm, c.eps);
        const LinearOutput feedforwardInputs[] = {{&layer.gate, gate.data()}, {&layer.up, up.data()}};
        linearForward(pool, u.data(), n, feedforwardInputs, kernels_);
        gatedGeluTanh(pool, gate.data(), up.data(), static_cast<int64_t>(gate.size()));
        linearForward(pool, gate.data(), n, layer.down, projected.data(), kernels_);
        rmsNorm(pool, projected.data(), n, H, layer.postFeedforwardNorm, c.eps);
        addInPlace(pool, x.data(), projected.data(), n * H);
    }
    rmsNorm(pool, x.data(), n, H, finalNorm_, c.eps);

    // Mean over every token of the text (its own <bos> and <eos> included), then the dense maps.
    std::vector<float> pooled(static_cast<size_t>(H), 0.0f);
    for (int64_t i = 0; i < H; ++i) {
        double sum = 0;
        for (int64_t t = 0; t < n; ++t) sum += x[static_cast<size_t>(t * H + i)];
        pooled[static_cast<size_t>(i)] = static_cast<float>(sum / static_cast<double>(n));
    }
    std::vector<float> wide(static_cast<size_t>(dense0_.out));
    linearForward(pool, pooled.data(), 1, dense0_, wide.data(), kernels_);
    std::vector<float> vector(static_cast<size_t>(dense1_.out));
    linearForward(pool, wide.data(), 1, dense1_, vector.data(), kernels_);
    double norm = 0;
    for (float value : vector) norm += static_cast<double>(value) * value;
    const auto inverse = static_cast<float>(1.0 / std::max(std::sqrt(norm), 1e-12));
    for (float& value : vector) value *= inverse;
    return vector;
}

} // namespace vellumo::inference
