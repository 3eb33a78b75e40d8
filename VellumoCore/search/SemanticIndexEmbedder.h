#pragma once

#include "foundation/SerialExecutor.h"
#include "search/EmbeddingEngine.h"

#include <filesystem>
#include <future>
#include <memory>

namespace vellumo {

class Clock;

// Owns the embedding engine of the semantic index and remembers whether it
// was prepared since it was last released. Indexing runs and releases take
// turns on the embedder's executor: a release waits for the index in flight,
// so no batch ever reaches an engine unloaded under it.
class SemanticIndexEmbedder {
public:
    SemanticIndexEmbedder(std::shared_ptr<EmbeddingEngine> engine, const Clock& clock);

    // Writes the folder's "embeddings.json" (SemanticIndexWriter::write); its errors arrive through the future.
    std::future<void> index(const std::filesystem::path& folder);
    // Unloads the engine when an indexing run prepared it since the last release.
    std::future<void> release();

    bool preparedSinceRelease();

private:
    std::shared_ptr<EmbeddingEngine> engine_;
    const Clock& clock_;
    bool preparedSinceRelease_ = false; // touched only on the executor
    SerialExecutor executor_;
};

} // namespace vellumo
