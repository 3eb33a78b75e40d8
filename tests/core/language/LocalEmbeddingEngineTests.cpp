#include "language/LocalEmbeddingEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace vellumo {
namespace {

namespace fs = std::filesystem;

// A SentencePiece-style tokenizer over the test model's 320 ids: specials, the 256 bytes, a few
// pieces; every text gets <bos> before and <eos> after it, as the published tokenizer does.
nlohmann::json smallEmbeddingTokenizer()
{
    nlohmann::json vocab = {{"<pad>", 0}, {"<eos>", 1}, {"<bos>", 2}, {"<unk>", 3}};
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        vocab[name] = 4 + b;
    }
    const std::vector<std::string> pieces{"▁", "a", "e", "t", "h", "▁t", "▁a", "he", "▁the", "m", "n"};
    for (std::size_t i = 0; i < pieces.size(); ++i) vocab[pieces[i]] = static_cast<int>(260 + i);
    auto special = [](const char* text, int id) {
        return nlohmann::json{{"id", id}, {"content", text}, {"single_word", false}, {"lstrip", false},
                              {"rstrip", false}, {"normalized", false}, {"special", true}};
    };
    return {
        {"added_tokens", {special("<pad>", 0), special("<eos>", 1), special("<bos>", 2), special("<unk>", 3)}},
        {"normalizer", {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "▁"}}},
        {"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"String", " "}}}, {"behavior", "MergedWithPrevious"}, {"invert", false}}},
        {"post_processor",
         {{"type", "TemplateProcessing"},
          {"single", {{{"SpecialToken", {{"id", "<bos>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                      {{"SpecialToken", {{"id", "<eos>"}, {"type_id", 0}}}}}},
          {"pair", {{{"Sequence", {{"id", "A"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "B"}, {"type_id", 1}}}}}},
          {"special_tokens", {{"<bos>", {{"id", "<bos>"}, {"ids", {2}}, {"tokens", {"<bos>"}}}},
                              {"<eos>", {{"id", "<eos>"}, {"ids", {1}}, {"tokens", {"<eos>"}}}}}}}},
        {"decoder", {{"type", "Sequence"}, {"decoders", {{{"type", "Replace"}, {"pattern", {{"String", "▁"}}}, {"content", " "}},
                                                        {{"type", "ByteFallback"}}, {{"type", "Fuse"}}}}}},
        {"model", {{"type", "BPE"}, {"unk_token", "<unk>"}, {"fuse_unk", true}, {"byte_fallback", true}, {"vocab", vocab},
                   {"merges", {"▁ t", "▁ a", "h e", "▁t he"}}}},
    };
}

// The engine's hub cache with the small 768-wide test model in the published repository's place.
fs::path writeCache(const fs::path& root)
{
    const fs::path repository = root / "models--mlx-community--embeddinggemma-300m-4bit";
    const fs::path snapshot = repository / "snapshots" / "0123abcd";
    fs::create_directories(snapshot);
    fs::create_directories(repository / "refs");
    std::ofstream(repository / "refs" / "main") << "0123abcd";
    const fs::path model = fs::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "inference" / "embgemma-c";
    fs::copy_file(model / "config.json", snapshot / "config.json");
    fs::copy_file(model / "model.safetensors", snapshot / "model.safetensors");
    std::ofstream(snapshot / "tokenizer.json") << smallEmbeddingTokenizer().dump();
    return root;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float most = a.size() == b.size() ? 0.0f : 1e9f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(LocalEmbeddingEngine, EmbedsTextsInOrderIntoUnitVectorsThatDoNotDependOnTheirBatch)
{
    test::TempDir dir;
    LocalEmbeddingEngine engine(writeCache(dir.path() / "cache"), {}, 2);
    EXPECT_EQ(engine.model(), "embeddinggemma-300m-4bit-mlx");
    try {
        engine.embed({"too early"}).get();
        ADD_FAILURE() << "embedded before prepare";
    } catch (const LocalEmbeddingEngine::EngineError& error) {
        EXPECT_EQ(error.kind(), LocalEmbeddingEngine::EngineError::Kind::notPrepared);
        EXPECT_STREQ(error.what(), "embedding engine used before prepare()");
    }

    engine.prepare();
    engine.prepare(); // loaded once
    EXPECT_TRUE(engine.embed({}).get().empty());
    const std::vector<std::string> texts{"title: none | text: the meeting", "a", "the team met at ten", ""};
    const auto batch = engine.embed(texts).get();
    ASSERT_EQ(batch.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(batch[i].size(), 768u);
        double norm = 0;
        for (float value : batch[i]) norm += double(value) * value;
        EXPECT_NEAR(norm, 1.0, 1e-5);
        // The same text alone: no padding of a longer batch-mate reaches it.
        EXPECT_LT(largestDifference(engine.embed({texts[i]}).get().at(0), batch[i]), 1e-6f);
    }
    EXPECT_GT(largestDifference(batch[0], batch[2]), 1e-3f);

    // Unloaded, it must be prepared again.
    engine.unload();
    EXPECT_THROW(engine.embed({"a"}).get(), LocalEmbeddingEngine::EngineError);
    engine.prepare();
    EXPECT_LT(largestDifference(engine.embed({texts[0]}).get().at(0), batch[0]), 1e-6f);
}

// One bad byte in a transcript must not fail the batch it is in: it is embedded as U+FFFD.
TEST(LocalEmbeddingEngine, TextWithInvalidUTF8IsRepairedNotRefused)
{
    test::TempDir dir;
    LocalEmbeddingEngine engine(writeCache(dir.path() / "cache"), {}, 2);
    engine.prepare();
    const auto batch = engine.embed({"the team \xFF met", "the team \xEF\xBF\xBD met", "the team met"}).get();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_LT(largestDifference(batch[0], batch[1]), 1e-6f);
    EXPECT_GT(largestDifference(batch[0], batch[2]), 1e-4f);
}

TEST(LocalEmbeddingEngine, AModelThatCannotBeFetchedOrReadIsReported)
{
    test::TempDir dir;
    // Nothing cached and a hub nobody answers at.
    ModelWeightFetch::Hub nowhere;
    nowhere.endpoint = "http://127.0.0.1:9";
    LocalEmbeddingEngine absent(dir.path() / "empty", nowhere, 1);
    try {
        absent.prepare();
        ADD_FAILURE() << "prepared without weights";
    } catch (const LocalEmbeddingEngine::EngineError& error) {
        EXPECT_EQ(error.kind(), LocalEmbeddingEngine::EngineError::Kind::weightsUnavailable);
        EXPECT_TRUE(std::string(error.what()).starts_with("embedding model weights could not be fetched: ")) << error.what();
    }

    // A cache whose model file is cut short: the loader's own error, unwrapped.
    const fs::path cache = writeCache(dir.path() / "cut");
    const fs::path weights = cache / "models--mlx-community--embeddinggemma-300m-4bit" / "snapshots" / "0123abcd" / "model.safetensors";
    fs::resize_file(weights, fs::file_size(weights) / 2);
    LocalEmbeddingEngine cut(cache, nowhere, 1);
    EXPECT_THROW(cut.prepare(), std::runtime_error);
    EXPECT_THROW(cut.embed({"a"}).get(), LocalEmbeddingEngine::EngineError);
}

TEST(LocalEmbeddingEngine, DimensionErrorsSayWhatCameBack)
{
    EXPECT_STREQ(LocalEmbeddingEngine::EngineError::wrongDimensions(768, 64).what(),
                 "embedding model returned 64 dimensions; expected 768");
}

} // namespace
} // namespace vellumo
