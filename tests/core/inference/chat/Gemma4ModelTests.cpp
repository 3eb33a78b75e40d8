#include "inference/chat/Gemma4Model.h"

#include "ChatModelReference.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

using namespace vellumo::inference;
using vellumo::test::TempDir;
using vellumo::test::argmax;
using vellumo::test::copyFolder;
using vellumo::test::greedyRunError;
using vellumo::test::readReference;
using vellumo::test::Reference;
using vellumo::test::relativeError;

namespace {

std::filesystem::path gemmaFixture(const std::string& variant)
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/inference" / ("gemma4-" + variant);
}

// float32 arithmetic over the same quantised weights as the float64 reference (stored to six
// decimals), with the attention keys and values cached in half precision. A float cache agrees to
// 1e-4; the half cache alone moves the logits by up to 5e-3 of their range on these folders (their
// scores are not scaled by 1/√d, so the keys' rounding reaches the softmax almost undamped). A norm
// taken as 1 + w, a missed window, the value taken after the key's norm or rotation, or rotated pairs
// counted over the rotated part instead of the whole head move logits by percents.
constexpr double kGemmaLogitTolerance = 8e-3;

// The text part of the published 12B's config.json as it reads.
nlohmann::json published12bConfig()
{
    nlohmann::json types = nlohmann::json::array();
    for (int i = 0; i < 48; ++i)
        types.push_back(i % 6 == 5 ? "full_attention" : "sliding_attention");
    return {{"model_type", "gemma4_unified"}, {"tie_word_embeddings", true}, {"eos_token_id", {1, 106}},
        {"text_config",
            {{"model_type", "gemma4_unified_text"}, {"hidden_size", 3840}, {"num_hidden_layers", 48},
                {"intermediate_size", 15360}, {"num_attention_heads", 16}, {"head_dim", 256}, {"num_key_value_heads", 8},
                {"global_head_dim", 512}, {"num_global_key_value_heads", 1}, {"attention_k_eq_v", true},
                {"hidden_activation", "gelu_pytorch_tanh"}, {"rms_norm_eps", 1e-6}, {"vocab_size", 262144},
                {"vocab_size_per_layer_input", 262144}, {"hidden_size_per_layer_input", 0}, {"num_kv_shared_layers", 0},
                {"use_double_wide_mlp", false}, {"enable_moe_block", false}, {"num_experts", nullptr},
                {"sliding_window", 1024}, {"layer_types", types},
                {"rope_parameters",
                    {{"full_attention", {{"rope_type", "proportional"}, {"rope_theta", 1e6}, {"partial_rotary_factor", 0.25}}},
                        {"sliding_attention", {{"rope_type", "default"}, {"rope_theta", 1e4}}}}},
                {"max_position_embeddings", 262144}, {"final_logit_softcapping", 30.0}, {"tie_word_embeddings", true},
                {"attention_bias", false}, {"use_bidirectional_attention", "vision"}, {"pad_token_id", 0},
                {"bos_token_id", 2}, {"eos_token_id", 1}}}};
}

} // namespace

class Gemma4Reference : public testing::TestWithParam<std::string> {};

TEST_P(Gemma4Reference, PromptAndGreedyTokensMatchTheFloat64Reference)
{
    const auto folder = gemmaFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Gemma4Model::load(folder, std::make_shared<ThreadPool>(3));
    model->setProductKernels(AffineKernels::best);
    ASSERT_EQ(model->vocabularySize(), static_cast<int64_t>(ref.logits[0].size()));

    // The whole prompt in one batch (the tiled product path), then token by token, well past the
    // sliding window of 8: each head's positions read at once, then in pieces of 3 whose partial
    // softmax sums are merged (a wrong merge scale or a dropped piece moves the logits by percents).
    for (const int64_t piece : {int64_t{128}, int64_t{3}}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        model->reset();
        model->setAttentionPiece(piece);
        auto logits = model->prefill(ref.prompt);
        EXPECT_LT(relativeError(logits, ref.logits[0]), kGemmaLogitTolerance);
        for (size_t step = 0; step < ref.greedy.size(); ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            ASSERT_EQ(argmax(logits), ref.greedy[step]);
            logits = model->decode(ref.greedy[step]);
            EXPECT_LT(relativeError(logits, ref.logits[step + 1]), kGemmaLogitTolerance);
        }
        EXPECT_EQ(model->cachedTokens(), static_cast<int64_t>(ref.prompt.size() + ref.greedy.size()));
    }
}

TEST_P(Gemma4Reference, PiecewisePrefillTrimAndResetGiveTheSameLogits)
{
    const auto folder = gemmaFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Gemma4Model::load(folder, std::make_shared<ThreadPool>(2));
    model->setProductKernels(AffineKernels::best);
    std::vector<int32_t> sequence = ref.prompt;
    sequence.insert(sequence.end(), ref.greedy.begin(), ref.greedy.end());
    const std::span<const int32_t> all(sequence);

    model->prefill(all.first(3));
    model->prefill(all.subspan(3, 1));
    EXPECT_LT(relativeError(model->prefill(all.subspan(4, ref.prompt.size() - 4)), ref.logits[0]), kGemmaLogitTolerance);

    // Cut back into the prompt, then run the rest of the sequence again.
    const int64_t full = static_cast<int64_t>(all.size());
    model->prefill(all.subspan(ref.prompt.size()));
    ASSERT_TRUE(model->trimCache(9));
    EXPECT_EQ(model->cachedTokens(), 9);
    auto logits = model->prefill(all.subspan(9, ref.prompt.size() - 9));
    EXPECT_LT(relativeError(logits, ref.logits[0]), kGemmaLogitTolerance);
    logits = model->prefill(all.subspan(ref.prompt.size(), 5));
    EXPECT_LT(relativeError(logits, ref.logits[5]), kGemmaLogitTolerance);
    EXPECT_FALSE(model->trimCache(full + 1));

    EXPECT_TRUE(model->trimCache(0));
    EXPECT_EQ(model->cachedTokens(), 0);
    EXPECT_LT(relativeError(model->prefill(all.first(ref.prompt.size())), ref.logits[0]), kGemmaLogitTolerance);
    model->reset();
    EXPECT_LT(relativeError(model->prefill(all.first(ref.prompt.size())), ref.logits[0]), kGemmaLogitTolerance);

    EXPECT_THROW(model->prefill({}), ChatModelError);
    EXPECT_THROW(model->decode(static_cast<int32_t>(model->vocabularySize())), ChatModelError);
    EXPECT_THROW(model->decode(-1), ChatModelError);
}

// What the engine runs: prompts in bfloat16 where the processor can (its tile unit or its bfloat16
// dot products), generated tokens on integer dots with inputs rounded to int8. That moves these small random models' logits by 4–6 % of their range (the prompt's
// error lives on in the caches), so the bound is the one Qwen3.5 has. The greedy token must stay the
// reference's except where the reference's best two lie within 0.5 % of the range of each other: the
// "vlm" folder has such a near tie (0.23 %) at its fifth step, which an error of a few percent may turn.
TEST_P(Gemma4Reference, DefaultProductsKeepTheGreedyTokens)
{
    const auto folder = gemmaFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Gemma4Model::load(folder, std::make_shared<ThreadPool>(3));
    EXPECT_LT(greedyRunError(*model, ref, 0.005), 0.15);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, Gemma4Reference, testing::Values("vlm", "lm"));

TEST(Gemma4Model, EndTokensComeFromConfigAndGenerationConfig)
{
    EXPECT_EQ(Gemma4Model::load(gemmaFixture("vlm"), std::make_shared<ThreadPool>(1))->endTokens(), (std::vector<int32_t>{1, 106, 50}));
    EXPECT_EQ(Gemma4Model::load(gemmaFixture("lm"), std::make_shared<ThreadPool>(1))->endTokens(), std::vector<int32_t>{1});
}

TEST(Gemma4Model, ALongConversationDropsOldWindowKeysAndStillTrimsWithinTheWindow)
{
    auto model = Gemma4Model::load(gemmaFixture("lm"), std::make_shared<ThreadPool>(2));
    std::vector<int32_t> tokens(600);
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = static_cast<int32_t>((i * 37 + 11) % 380);
    const std::span<const int32_t> all(tokens);

    const auto straight = model->prefill(all);
    // Every position is still held by the global layers, only the last few hundred by sliding ones:
    // the early positions are gone, the last ones can still be cut back to.
    EXPECT_FALSE(model->trimCache(20));
    EXPECT_EQ(model->cachedTokens(), 600);
    ASSERT_TRUE(model->trimCache(590));
    EXPECT_LT(relativeError(model->prefill(all.subspan(590)), straight), 1e-5);

    // Chunks that straddle the point where the sliding layers drop keys.
    model->reset();
    std::vector<float> stepwise;
    for (size_t first = 0; first < tokens.size(); first += 120)
        stepwise = model->prefill(all.subspan(first, 120));
    EXPECT_LT(relativeError(stepwise, straight), 1e-5);
}

TEST(Gemma4Model, SuppressedTokensAreNeverTheGreedyChoice)
{
    TempDir dir;
    copyFolder(gemmaFixture("vlm"), dir.path());
    const Reference ref = readReference(dir.path());
    const int32_t first = ref.greedy.front();
    vellumo::test::writeText(dir / "generation_config.json", nlohmann::json{{"eos_token_id", {1, 106, 50}}, {"suppress_tokens", {first}}}.dump());
    auto model = Gemma4Model::load(dir.path(), std::make_shared<ThreadPool>(1));
    model->setProductKernels(AffineKernels::best);
    auto logits = model->prefill(ref.prompt);
    EXPECT_TRUE(std::isinf(logits[static_cast<size_t>(first)]) && logits[static_cast<size_t>(first)] < 0);
    // Every other logit is the reference's.
    auto expected = ref.logits[0];
    expected[static_cast<size_t>(first)] = logits[static_cast<size_t>(first)] = 0;
    EXPECT_LT(relativeError(logits, expected), kGemmaLogitTolerance);
}

TEST(Gemma4Config, ReadsThePublished12bTextConfig)
{
    const nlohmann::json generation = {{"eos_token_id", {1, 106, 50}}, {"suppress_tokens", {258883, 258882}}};
    const Gemma4Config c = Gemma4Config::fromJson(published12bConfig(), &generation);
    EXPECT_EQ(c.hidden, 3840);
    EXPECT_EQ(c.embeddingScale(), 62.0f); // √3840 = 61.97 rounded to bfloat16
    EXPECT_EQ(c.sliding.headDim, 256);
    EXPECT_EQ(c.sliding.kvHeads, 8);
    EXPECT_EQ(c.sliding.rotatedPairs, 128);
    EXPECT_DOUBLE_EQ(c.sliding.ropeTheta, 1e4);
    EXPECT_EQ(c.global.headDim, 512);
    EXPECT_EQ(c.global.kvHeads, 1);
    EXPECT_EQ(c.global.rotatedPairs, 64);
    EXPECT_DOUBLE_EQ(c.global.ropeTheta, 1e6);
    EXPECT_TRUE(c.globalKeyIsValue);
    EXPECT_EQ(c.slidingWindow, 1024);
    EXPECT_EQ(c.finalSoftcap, 30.0);
    EXPECT_FALSE(c.attentionSoftcap);
    std::vector<int> global;
    for (int i = 0; i < 48; ++i)
        if (!c.slidingLayers[static_cast<size_t>(i)])
            global.push_back(i);
    EXPECT_EQ(global, (std::vector<int>{5, 11, 17, 23, 29, 35, 41, 47}));
    EXPECT_EQ(c.endTokens, (std::vector<int32_t>{1, 106, 50}));
    EXPECT_EQ(c.suppressedTokens, (std::vector<int32_t>{258883, 258882}));
}

TEST(Gemma4Config, RefusesWhatItCannotRun)
{
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> cases = {
        {"per-layer inputs", [](auto& t) { t["hidden_size_per_layer_input"] = 256; }},
        {"shared key/value layers", [](auto& t) { t["num_kv_shared_layers"] = 20; }},
        {"experts", [](auto& t) { t["enable_moe_block"] = true; }},
        {"another activation", [](auto& t) { t["hidden_activation"] = "silu"; }},
        {"no global head width", [](auto& t) { t.erase("global_head_dim"); }},
        {"no window", [](auto& t) { t.erase("sliding_window"); }},
        {"an unknown rotary type", [](auto& t) { t["rope_parameters"]["full_attention"]["rope_type"] = "yarn"; }},
        {"a partial default rotation", [](auto& t) { t["rope_parameters"]["sliding_attention"]["partial_rotary_factor"] = 0.5; }},
        {"an unknown layer type", [](auto& t) { t["layer_types"][3] = "chunked_attention"; }},
        {"a short layer list", [](auto& t) { t["layer_types"].erase(0); }},
        {"uneven head groups", [](auto& t) { t["num_key_value_heads"] = 3; }},
        {"an end token past the vocabulary", [](auto& t) { t["eos_token_id"] = 262144; }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        auto config = published12bConfig();
        edit(config["text_config"]);
        EXPECT_THROW(Gemma4Config::fromJson(config), ChatModelError);
    }
}

TEST(Gemma4Model, RefusesBrokenFolders)
{
    const auto editConfig = [](const std::filesystem::path& dir, const std::function<void(nlohmann::json&)>& edit) {
        auto config = nlohmann::json::parse(vellumo::test::readText(dir / "config.json"));
        edit(config);
        vellumo::test::writeText(dir / "config.json", config.dump());
    };
    const auto replaceInWeights = [](const std::filesystem::path& file, const std::string& from, const std::string& to) {
        std::string bytes = vellumo::test::readText(file);
        const auto at = bytes.find(from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    using K = SafetensorsError::Kind;
    struct Case {
        const char* variant;
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        std::optional<K> kind; // nullopt: a ChatModelError
    };
    const std::vector<Case> cases = {
        {"lm", "no config.json", [](const auto& d) { std::filesystem::remove(d / "config.json"); }, K::unreadable},
        {"lm", "no weights", [](const auto& d) { std::filesystem::remove(d / "model.safetensors"); }, K::unreadable},
        {"vlm", "a shard the index names is gone", [](const auto& d) { std::filesystem::remove(d / "model-00002-of-00002.safetensors"); }, K::unreadable},
        {"lm", "a tensor of another shape", [&](const auto& d) { editConfig(d, [](auto& c) { c["intermediate_size"] = 256; }); }, K::shapeMismatch},
        {"lm", "another global head width", [&](const auto& d) { editConfig(d, [](auto& c) { c["global_head_dim"] = 128; }); }, K::shapeMismatch},
        {"lm", "more layers than stored", [&](const auto& d) {
             editConfig(d, [](auto& c) { c["num_hidden_layers"] = 7; });
         }, K::missingTensor},
        {"vlm", "global layers said to have their own value", [&](const auto& d) {
             editConfig(d, [](auto& c) { c["text_config"]["attention_k_eq_v"] = false; });
         }, K::missingTensor},
        {"lm", "an unknown dtype", [&](const auto& d) { replaceInWeights(d / "model.safetensors", "\"BF16\"", "\"BF17\""); }, K::unknownDType},
        {"lm", "a truncated weights file", [&](const auto& d) {
             std::filesystem::resize_file(d / "model.safetensors", std::filesystem::file_size(d / "model.safetensors") - 100);
         }, K::truncated},
        {"vlm", "feed-forward weights said to be 4-bit", [&](const auto& d) {
             editConfig(d, [](auto& c) {
                 for (auto it = c["quantization"].begin(); it != c["quantization"].end();)
                     it = it.key().find("mlp") != std::string::npos ? c["quantization"].erase(it) : std::next(it);
                 c["quantization_config"] = c["quantization"];
             });
         }, K::shapeMismatch},
        {"lm", "a config without head counts", [&](const auto& d) { editConfig(d, [](auto& c) { c.erase("num_attention_heads"); }); }, std::nullopt},
        {"vlm", "a broken generation_config.json", [](const auto& d) { vellumo::test::writeText(d / "generation_config.json", "{"); }, K::badHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copyFolder(gemmaFixture(c.variant), dir.path());
        c.damage(dir.path());
        try {
            Gemma4Model::load(dir.path(), std::make_shared<ThreadPool>(1));
            ADD_FAILURE() << "loaded";
        } catch (const SafetensorsError& e) {
            ASSERT_TRUE(c.kind) << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << e.what();
        } catch (const ChatModelError& e) {
            EXPECT_FALSE(c.kind) << e.what();
        }
    }
}
