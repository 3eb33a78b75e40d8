#include "inference/embedding/EmbeddingGemma.h"
#include "inference/runtime/ThreadPool.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>

namespace vellumo::inference {
namespace {

std::filesystem::path embeddingData(const std::string& name)
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference" / name;
}

nlohmann::json embeddingReference()
{
    std::ifstream in(embeddingData("embgemma-reference.json"));
    return nlohmann::json::parse(in);
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    EXPECT_EQ(a.size(), b.size());
    float most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Small random-weight models against the float64 reference: one with the dense maps folded into
// its weights, named layer types and F16 scales, one in the sentence-transformers layout with a
// layer pattern and F32 scales, one with the published vector length. The longer inputs reach past
// the sliding band.
TEST(EmbeddingGemma, VectorsMatchTheReference)
{
    const nlohmann::json reference = embeddingReference();
    auto pool = std::make_shared<ThreadPool>(3);
    for (const char* name : {"embgemma-a", "embgemma-b", "embgemma-c"}) {
        SCOPED_TRACE(name);
        auto model = EmbeddingGemma::load(embeddingData(name), pool);
        model->setProductKernels(AffineKernels::best);
        const auto& expected = reference.at(name);
        std::vector<bool> sliding;
        for (const auto& type : expected.at("layer_types")) sliding.push_back(type == "sliding_attention");
        EXPECT_EQ(model->config().sliding, sliding);
        const auto inputs = expected.at("inputs").get<std::vector<std::vector<int32_t>>>();
        const auto vectors = model->embed(inputs);
        ASSERT_EQ(vectors.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto want = expected.at("vectors").at(i).get<std::vector<float>>();
            EXPECT_LT(largestDifference(vectors[i], want), 2e-5f) << "input " << i;
            double norm = 0;
            for (float value : vectors[i]) norm += double(value) * value;
            EXPECT_NEAR(norm, 1.0, 1e-5);
        }
    }
}

// What the engine runs: texts of more than eight tokens on inputs rounded to 8-bit integers per group
// of 64 (steps of the group's largest magnitude / 127; bfloat16 on a tile unit), which moves these unit
// vectors' components by up to 3.5e-3 (about 1 % of the largest); the bound allows about three times
// that. Shorter texts take the float row products and stay at the float bound.
TEST(EmbeddingGemma, DefaultProductsStayNearTheReference)
{
    const nlohmann::json reference = embeddingReference();
    auto pool = std::make_shared<ThreadPool>(3);
    for (const char* name : {"embgemma-a", "embgemma-b", "embgemma-c"}) {
        SCOPED_TRACE(name);
        auto model = EmbeddingGemma::load(embeddingData(name), pool);
        const auto& expected = reference.at(name);
        const auto inputs = expected.at("inputs").get<std::vector<std::vector<int32_t>>>();
        const auto vectors = model->embed(inputs);
        ASSERT_EQ(vectors.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto want = expected.at("vectors").at(i).get<std::vector<float>>();
            EXPECT_LT(largestDifference(vectors[i], want), inputs[i].size() > 8 ? 1e-2f : 2e-5f) << "input " << i;
        }
    }
}

// A text's vector is made from its own tokens only: alone, first or last in a batch of texts of
// other lengths, it comes out the same.
TEST(EmbeddingGemma, ATextEmbedsTheSameAloneAndInAnyBatch)
{
    auto model = EmbeddingGemma::load(embeddingData("embgemma-a"), std::make_shared<ThreadPool>(2));
    const std::vector<int32_t> text{2, 40, 41, 42, 1};
    const std::vector<int32_t> longer{2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1};
    const std::vector<int32_t> shorter{2, 3, 1};
    const auto alone = model->embed({text}).at(0);
    const auto first = model->embed({text, longer, shorter}).at(0);
    const auto last = model->embed({shorter, longer, text}).at(2);
    EXPECT_LT(largestDifference(alone, first), 1e-6f);
    EXPECT_LT(largestDifference(alone, last), 1e-6f);
}

// Texts longer than the row products take share the passes through the layers, in batches of up to
// a couple of thousand tokens: each still comes out as it does alone and in its place, whether it
// shares a batch with texts of other lengths, reaches past the sliding band, fills a batch by
// itself or sits between texts short enough to go alone. With the reduced-precision products too:
// the default integer ones and the bfloat16 ones where the processor has them.
TEST(EmbeddingGemma, TextsSharingPassesEmbedAsTheyDoAlone)
{
    auto pool = std::make_shared<ThreadPool>(3);
    auto model = EmbeddingGemma::load(embeddingData("embgemma-a"), pool);
    const auto text = [](size_t length, int32_t seed) {
        std::vector<int32_t> ids{2};
        for (size_t i = 1; i + 1 < length; ++i) ids.push_back(4 + static_cast<int32_t>((seed + 37 * i) % 300));
        ids.push_back(1);
        return ids;
    };
    const std::vector<std::vector<int32_t>> texts{text(700, 1), text(9, 2), text(3, 3), text(1500, 4), text(40, 5),
                                                  text(12, 6), text(8, 7), text(12, 6)};
    for (const AffineKernels kernels : {AffineKernels::best, AffineKernels::fastest, AffineKernels::integers}) {
        SCOPED_TRACE(static_cast<int>(kernels));
        model->setProductKernels(kernels);
        const auto together = model->embed(texts);
        ASSERT_EQ(together.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_LT(largestDifference(together[i], model->embed({texts[i]}).at(0)), 1e-6f) << "text " << i;
        // The same text twice in one batch comes out twice the same; different texts differ.
        EXPECT_EQ(together[5], together[7]);
        EXPECT_GT(largestDifference(together[5], together[4]), 1e-3f);
    }
}

TEST(EmbeddingGemma, RefusesWhatItCannotRun)
{
    auto pool = std::make_shared<ThreadPool>(1);
    auto model = EmbeddingGemma::load(embeddingData("embgemma-a"), pool);
    EXPECT_THROW(model->embed({{}}), EmbeddingModelError);
    EXPECT_THROW(model->embed({{2, 320, 1}}), EmbeddingModelError); // the vocabulary holds 320 ids
    EXPECT_THROW(model->embed({{2, -1, 1}}), EmbeddingModelError);

    // Damaged copies of the folder: a missing tensor, a shape that does not fit the config, a config
    // that is not an encoder, a config without its sizes.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        bool safetensors; // the weights are refused (else the config)
    };
    std::vector<Case> cases{
        {"narrower config", [](const std::filesystem::path& folder) {
             std::ifstream in(folder / "config.json");
             auto config = nlohmann::json::parse(in);
             config["intermediate_size"] = 64;
             std::ofstream(folder / "config.json") << config.dump();
         }, true},
        {"causal model", [](const std::filesystem::path& folder) {
             std::ifstream in(folder / "config.json");
             auto config = nlohmann::json::parse(in);
             config["use_bidirectional_attention"] = false;
             std::ofstream(folder / "config.json") << config.dump();
         }, false},
        {"no hidden size", [](const std::filesystem::path& folder) {
             std::ifstream in(folder / "config.json");
             auto config = nlohmann::json::parse(in);
             config.erase("hidden_size");
             std::ofstream(folder / "config.json") << config.dump();
         }, false},
        {"no weights", [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "model.safetensors"); }, true},
    };
    // Values of the wrong type, and a config that is no object: the model's own error, never the
    // JSON library's.
    const auto withConfig = [](std::function<void(nlohmann::json&)> change) {
        return [change](const std::filesystem::path& folder) {
            std::ifstream in(folder / "config.json");
            auto config = nlohmann::json::parse(in);
            change(config);
            std::ofstream(folder / "config.json") << config.dump();
        };
    };
    std::vector<Case> wrongTypes{
        {"bidirectional attention as text", withConfig([](nlohmann::json& c) { c["use_bidirectional_attention"] = "true"; }), false},
        {"bidirectional attention as a number", withConfig([](nlohmann::json& c) { c["use_bidirectional_attention"] = 1; }), false},
        {"bidirectional attention as a list", withConfig([](nlohmann::json& c) { c["use_bidirectional_attention"] = {true}; }), false},
        {"a config that is a list", withConfig([](nlohmann::json& c) { c = nlohmann::json::array({c}); }), false},
        {"a config that is text", withConfig([](nlohmann::json& c) { c = "config"; }), false},
        {"a sliding window as text", withConfig([](nlohmann::json& c) { c["sliding_window"] = "512"; }), false},
        {"a layer type that is a number", withConfig([](nlohmann::json& c) {
             c["layer_types"] = nlohmann::json::array();
             for (int i = 0; i < c["num_hidden_layers"].get<int>(); ++i) c["layer_types"].push_back(i);
         }), false},
        {"a rotary base as an object", withConfig([](nlohmann::json& c) { c["rope_theta"] = nlohmann::json::object(); }), false},
    };
    cases.insert(cases.end(), wrongTypes.begin(), wrongTypes.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto folder = dir.path() / "model";
        std::filesystem::copy(embeddingData("embgemma-a"), folder, std::filesystem::copy_options::recursive);
        c.damage(folder);
        try {
            (void)EmbeddingGemma::load(folder, pool);
            ADD_FAILURE() << "loaded";
        } catch (const SafetensorsError&) {
            EXPECT_TRUE(c.safetensors);
        } catch (const EmbeddingModelError&) {
            EXPECT_FALSE(c.safetensors);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "untyped error: " << e.what();
        }
    }
}

} // namespace
} // namespace vellumo::inference
