#pragma once

#include "foundation/SerialExecutor.h"
#include "language/EmbeddingModelCatalog.h"
#include "search/EmbeddingEngine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vellumo {

namespace inference {
class EmbeddingGemma;
class ThreadPool;
class Tokenizer;
} // namespace inference

// The embedding model on this computer: fetched into its hub cache when missing, loaded once, and
// run by our own encoder on the processor. Texts are embedded one after another on the engine's own
// executor; each text with exactly its own tokens, so a text's vector does not depend on the other
// texts of its batch.
class LocalEmbeddingEngine : public EmbeddingEngine {
public:
    class EngineError : public std::runtime_error {
    public:
        enum class Kind { wrongDimensions, invalidRepositoryID, weightsUnavailable, notPrepared };
        EngineError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
        Kind kind() const { return kind_; }

        static EngineError wrongDimensions(std::int64_t expected, std::int64_t returned);
        static EngineError weightsUnavailable(const std::string& detail);
        static EngineError notPrepared();

    private:
        Kind kind_;
    };

    // Without a folder the catalog's default hub cache. `threads` 0: every core this process may use.
    explicit LocalEmbeddingEngine(std::optional<std::filesystem::path> cacheDirectory = {},
                                  ModelWeightFetch::Hub hub = {}, int threads = 0);
    ~LocalEmbeddingEngine() override;

    std::string model() const override { return "embeddinggemma-300m-4bit-mlx"; }
    std::int64_t dimensions() const override { return 768; }
    const std::filesystem::path& cacheDirectory() const { return catalog_.cacheDirectory(); }

    // Fetches the files when the cache is not complete (`weightsUnavailable` with the reason when
    // that fails), then loads the tokenizer and the model; a model folder that cannot be loaded
    // throws what the loader threw. Returns at once when loaded.
    void prepare() override;
    void unload() noexcept override;
    // A text longer than the model's positions keeps its first tokens and its final special token.
    std::future<std::vector<Vector>> embed(std::vector<std::string> texts) override;

    // Downloads the model's files into the hub cache.
    static void fetchWeights(const std::filesystem::path& cacheDirectory, const ModelProgressHandler& progress = {},
                             std::stop_token stop = {}, const ModelWeightFetch::Hub& hub = {});

private:
    struct Loaded;
    EmbeddingModelCatalog catalog_;
    int threads_;
    std::shared_ptr<Loaded> loaded_; // touched on the executor only
    SerialExecutor executor_{"app.vellumo.local-embedding"};
};

} // namespace vellumo
