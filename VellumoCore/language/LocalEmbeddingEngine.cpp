/*
 * Turns batches of text into vectors with a tokenizer and a model that are loaded together and
 * replaced together. Preparing, embedding and unloading all run on one serial executor, which
 * makes their order the order of the calls and keeps loaded_ free of locks. Preparation has to
 * come before embedding; a batch that finds nothing loaded fails through its future.
 */
#include "language/LocalEmbeddingEngine.h"

#include "foundation/Text.h"
#include "inference/embedding/EmbeddingGemma.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/text/Tokenizer.h"

#include <algorithm>

namespace vellumo {

// Defined here so that the header can do with forward declarations of the inference types.
struct LocalEmbeddingEngine::Loaded {
    std::shared_ptr<inference::ThreadPool> pool;
    inference::Tokenizer tokenizer;
    std::unique_ptr<inference::EmbeddingGemma> model;
};

LocalEmbeddingEngine::EngineError LocalEmbeddingEngine::EngineError::wrongDimensions(std::int64_t expected, std::int64_t returned)
{
    return EngineError(Kind::wrongDimensions, "embedding model returned " + std::to_string(returned) +
                                                  " dimensions; expected " + std::to_string(expected));
}

LocalEmbeddingEngine::EngineError LocalEmbeddingEngine::EngineError::weightsUnavailable(const std::string& detail)
{
    return EngineError(Kind::weightsUnavailable, "embedding model weights could not be fetched: " + detail);
}

LocalEmbeddingEngine::EngineError LocalEmbeddingEngine::EngineError::notPrepared()
{
    return EngineError(Kind::notPrepared, "embedding engine used before prepare()");
}

// A thread count of 0 or below means the available cores; 4 stays 4.
LocalEmbeddingEngine::LocalEmbeddingEngine(std::optional<std::filesystem::path> cacheDirectory, ModelWeightFetch::Hub hub,
                                           int threads)
    : catalog_(std::move(cacheDirectory), std::move(hub)), threads_(threads > 0 ? threads : inference::ThreadPool::availableCores())
{
}

LocalEmbeddingEngine::~LocalEmbeddingEngine()
{
    // Queued work captures this, so it has to finish while the members still exist.
    executor_.drain();
}

void LocalEmbeddingEngine::fetchWeights(const std::filesystem::path& cacheDirectory, const ModelProgressHandler& progress,
                                        std::stop_token stop, const ModelWeightFetch::Hub& hub)
{
    // Uses a catalog of its own, so the files can be fetched without an engine.
    EmbeddingModelCatalog(cacheDirectory, hub).download(progress, stop);
}

void LocalEmbeddingEngine::prepare()
{
    executor_.sync([this] {
        // Of two callers preparing at once, the second waits its turn and finds the model loaded.
        if (loaded_) return;
        if (!catalog_.state().isReady()) {
            try {
                catalog_.download();
            } catch (const std::exception& error) {
                throw EngineError::weightsUnavailable(error.what());
            }
        }
        const auto snapshot = catalog_.snapshotDirectory();
        if (!snapshot) throw EngineError::weightsUnavailable("the model's files are not in its cache");
        auto pool = std::make_shared<inference::ThreadPool>(threads_);
        auto tokenizer = inference::Tokenizer::load(*snapshot);
        auto model = inference::EmbeddingGemma::load(*snapshot, pool);
        // Assigned last: if the tokenizer or the model fails to load, the engine stays unprepared
        // and a later call can try again.
        loaded_ = std::make_shared<Loaded>(Loaded{std::move(pool), std::move(tokenizer), std::move(model)});
    });
}

void LocalEmbeddingEngine::unload() noexcept
{
    // Batches submitted earlier still run with the model; those submitted later fail until the
    // next preparation.
    executor_.post([this] { loaded_.reset(); });
}

std::future<std::vector<EmbeddingEngine::Vector>> LocalEmbeddingEngine::embed(std::vector<std::string> texts)
{
    return executor_.submit([this, texts = std::move(texts)] {
        // Tested when the batch's turn comes, not when it is submitted, and before the empty
        // check, so even an empty batch needs a prepared engine.
        if (!loaded_) throw EngineError::notPrepared();
        std::vector<Vector> vectors;
        if (texts.empty()) return vectors;
        const auto limit = static_cast<std::size_t>(loaded_->model->config().maxPositions);
        std::vector<std::vector<int32_t>> ids;
        ids.reserve(texts.size());
        for (const std::string& text : texts) {
            // Transcript text may hold a bad byte; it is repaired rather than failing the batch.
            std::vector<int32_t> tokens = loaded_->tokenizer.encodeText(repairedUTF8(text), true);
            if (tokens.size() > limit) {
                // Saved before the cut, which would drop it. With a limit of 4, the tokens S a b c
                // d E, where E is special, are cut to S a b c and end as S a b E. A final token
                // that is not special is not put back.
                const int32_t last = tokens.back();
                tokens.resize(limit);
                if (loaded_->tokenizer.isSpecial(last)) tokens.back() = last;
            }
            ids.push_back(std::move(tokens));
        }
        vectors = loaded_->model->embed(ids);
        // The first vector's length is compared with dimensions(): a length of 512 instead of 768
        // fails the whole batch.
        if (!vectors.empty() && static_cast<std::int64_t>(vectors.front().size()) != dimensions())
            throw EngineError::wrongDimensions(dimensions(), static_cast<std::int64_t>(vectors.front().size()));
        return vectors;
    });
}

} // namespace vellumo
