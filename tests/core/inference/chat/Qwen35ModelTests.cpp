#include "inference/chat/Qwen35Model.h"

#include "ChatModelReference.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace vellumo::inference;
using vellumo::test::TempDir;
using vellumo::test::argmax;
using vellumo::test::copyFolder;
using vellumo::test::greedyRunError;
using vellumo::test::readReference;
using vellumo::test::Reference;
using vellumo::test::relativeError;

namespace {

std::filesystem::path qwenFixture(const std::string& variant)
{
    return std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/inference" / ("qwen35-" + variant);
}

// float32 arithmetic over the same quantised weights as the float64 reference, with the attention
// keys and values cached in half precision: the logits agree to about 6e-5 of their range (1e-6 with
// a float cache); 2e-4 leaves room for other summation orders without hiding a wrong head mapping,
// gate split or state update (those move logits by tens of percent).
constexpr double kLogitTolerance = 2e-4;

} // namespace

class Qwen35Reference : public testing::TestWithParam<std::string> {};

TEST_P(Qwen35Reference, PromptAndGreedyTokensMatchTheFloat64Reference)
{
    const auto folder = qwenFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Qwen35Model::load(folder, std::make_shared<ThreadPool>(3));
    model->setProductKernels(AffineKernels::best);
    ASSERT_EQ(model->vocabularySize(), static_cast<int64_t>(ref.logits[0].size()));
    EXPECT_EQ(model->endTokens(), std::vector<int32_t>{380});

    // The whole prompt in one batch (the tiled product path), then token by token.
    auto logits = model->prefill(ref.prompt);
    EXPECT_LT(relativeError(logits, ref.logits[0]), kLogitTolerance);
    for (size_t step = 0; step < ref.greedy.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        ASSERT_EQ(argmax(logits), ref.greedy[step]);
        logits = model->decode(ref.greedy[step]);
        EXPECT_LT(relativeError(logits, ref.logits[step + 1]), kLogitTolerance);
    }
    EXPECT_EQ(model->cachedTokens(), static_cast<int64_t>(ref.prompt.size() + ref.greedy.size()));
}

TEST_P(Qwen35Reference, SplitPrefillAndResetGiveTheSameLogits)
{
    const auto folder = qwenFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Qwen35Model::load(folder, std::make_shared<ThreadPool>(2));
    model->setProductKernels(AffineKernels::best);
    const std::span<const int32_t> prompt(ref.prompt);
    model->prefill(prompt.first(4));
    model->prefill(prompt.subspan(4, 1));
    const auto pieces = model->prefill(prompt.subspan(5));
    EXPECT_LT(relativeError(pieces, ref.logits[0]), kLogitTolerance);

    // The recurrent layers cannot step back; only a full reset (or staying put) is possible.
    EXPECT_FALSE(model->trimCache(3));
    EXPECT_EQ(model->cachedTokens(), static_cast<int64_t>(ref.prompt.size()));
    EXPECT_TRUE(model->trimCache(model->cachedTokens()));
    EXPECT_TRUE(model->trimCache(0));
    EXPECT_EQ(model->cachedTokens(), 0);
    EXPECT_LT(relativeError(model->prefill(prompt), ref.logits[0]), kLogitTolerance);
    model->reset();
    EXPECT_LT(relativeError(model->prefill(prompt), ref.logits[0]), kLogitTolerance);

    EXPECT_THROW(model->prefill({}), ChatModelError);
    EXPECT_THROW(model->decode(static_cast<int32_t>(model->vocabularySize())), ChatModelError);
    EXPECT_THROW(model->decode(-1), ChatModelError);
}

// What the engine runs: prompts on the tile unit where the processor has one (bfloat16), else in 8-bit
// integers; generated tokens on integer dots with inputs rounded to int8. Either moves these small
// random models' logits by 2–8 % of their range (the prompt's error lives on in the recurrent state and
// the cache; the integer products 5 and 7 %); the greedy tokens stay the reference's. The kernels' own
// bounds are checked in the product tests.
TEST_P(Qwen35Reference, DefaultProductsKeepTheGreedyTokens)
{
    const auto folder = qwenFixture(GetParam());
    const Reference ref = readReference(folder);
    auto model = Qwen35Model::load(folder, std::make_shared<ThreadPool>(3));
    EXPECT_LT(greedyRunError(*model, ref), 0.15);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, Qwen35Reference, testing::Values("vlm", "lm"));

TEST(Qwen35Model, RefusesBrokenFolders)
{
    const auto source = qwenFixture("lm");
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
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        std::optional<K> kind; // nullopt: a ChatModelError
    };
    const std::vector<Case> cases = {
        {"no config.json", [](const auto& d) { std::filesystem::remove(d / "config.json"); }, K::unreadable},
        {"no weights", [](const auto& d) { std::filesystem::remove(d / "model.safetensors"); }, K::unreadable},
        {"a tensor of another shape", [&](const auto& d) { editConfig(d, [](auto& c) { c["intermediate_size"] = 192; }); }, K::shapeMismatch},
        {"more layers than stored", [&](const auto& d) { editConfig(d, [](auto& c) { c["num_hidden_layers"] = 5; }); }, K::missingTensor},
        {"an unknown dtype", [&](const auto& d) { replaceInWeights(d / "model.safetensors", "\"BF16\"", "\"BF17\""); }, K::unknownDType},
        {"a truncated weights file", [&](const auto& d) {
             std::filesystem::resize_file(d / "model.safetensors", std::filesystem::file_size(d / "model.safetensors") - 100);
         }, K::truncated},
        {"a config without head counts", [&](const auto& d) { editConfig(d, [](auto& c) { c.erase("num_attention_heads"); }); }, std::nullopt},
        {"an unknown layer type", [&](const auto& d) {
             editConfig(d, [](auto& c) { c["layer_types"] = {"linear_attention", "linear_attention", "linear_attention", "sliding"}; });
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copyFolder(source, dir.path());
        c.damage(dir.path());
        try {
            Qwen35Model::load(dir.path(), std::make_shared<ThreadPool>(1));
            ADD_FAILURE() << "loaded";
        } catch (const SafetensorsError& e) {
            ASSERT_TRUE(c.kind) << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << e.what();
        } catch (const ChatModelError& e) {
            EXPECT_FALSE(c.kind) << e.what();
        }
    }
}

TEST(Qwen35Model, GenerationConfigAddsEndTokens)
{
    TempDir dir;
    copyFolder(qwenFixture("vlm"), dir.path());
    vellumo::test::writeText(dir / "generation_config.json", R"({"eos_token_id": [381, 380]})");
    const auto model = Qwen35Model::load(dir.path(), std::make_shared<ThreadPool>(1));
    EXPECT_EQ(model->endTokens(), (std::vector<int32_t>{380, 381}));
}
