#pragma once

#include "language/ModelWeightFetch.h"
#include "models/EmbeddingModelKind.h"
#include "models/ModelState.h"

#include <filesystem>
#include <optional>
#include <stop_token>

namespace vellumo {

// The hub cache of the embedding model. Complete when "config.json", "tokenizer.json" and
// "model.safetensors" are usable.
class EmbeddingModelCatalog {
public:
    explicit EmbeddingModelCatalog(std::optional<std::filesystem::path> cacheDirectory = {}, ModelWeightFetch::Hub hub = {});

    // "EmbeddingModels/embeddinggemma-300m-4bit-mlx" in the application's data folder.
    static std::filesystem::path defaultCacheDirectory();

    EmbeddingModelKind kind() const { return EmbeddingModelKind::embeddingGemma300M4Bit; }
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    std::optional<std::filesystem::path> snapshotDirectory() const;

    ModelState state() const;
    // Fetches the model, then checks it; throws ModelCatalogError when it is not complete.
    void download(const ModelProgressHandler& progress = {}, std::stop_token stop = {}) const;
    void remove() const;

private:
    std::filesystem::path cacheDirectory_;
    ModelWeightFetch::Hub hub_;
};

} // namespace vellumo
