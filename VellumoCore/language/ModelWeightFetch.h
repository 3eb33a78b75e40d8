#pragma once

#include "language/HubSnapshotFetch.h"
#include "models/EmbeddingModelKind.h"
#include "models/LanguageModelKind.h"
#include "models/ModelState.h"

#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace vellumo {

// A repository id the hub client refuses.
class InvalidRepositoryID : public std::runtime_error {
public:
    explicit InvalidRepositoryID(const std::string& id)
        : std::runtime_error("not a Hugging Face repository id: " + id), id_(id)
    {
    }
    const std::string& repositoryID() const { return id_; }

private:
    std::string id_;
};

// Where model weights come from: the model hub unless a test gives its own server.
struct ModelHub {
    std::string endpoint = std::string(HubSnapshotFetch::defaultEndpoint);
    VerifiedDownload::Sleeper sleep; // tests: no real waits between attempts
};

// Fetches a local model's weights, tokenizer, configuration and chat template
// ("*.safetensors", "*.json", "*.jinja") into a hub cache, reporting the preparing label
// first and the ready label last; a failed fetch makes no last report.
struct ModelWeightFetch {
    ModelWeightFetch() = delete;

    using Hub = ModelHub;

    static void fetch(std::string_view repositoryID, const std::filesystem::path& cacheDirectory,
                      const ModelProgressHandler& progress, std::stop_token stop, const Hub& hub = {});
    static void fetchLanguageWeights(LanguageModelKind kind, const std::filesystem::path& cacheDirectory,
                                     const ModelProgressHandler& progress, std::stop_token stop, const Hub& hub = {});
    static void fetchEmbeddingWeights(const std::filesystem::path& cacheDirectory, const ModelProgressHandler& progress,
                                      std::stop_token stop, const Hub& hub = {});
};

} // namespace vellumo
