#pragma once

#include "language/ModelWeightFetch.h"
#include "models/LanguageModelKind.h"
#include "models/ModelState.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace vellumo {

// A download that ended without a complete model; the detail says what is wrong.
class ModelCatalogError : public std::runtime_error {
public:
    explicit ModelCatalogError(const std::string& detail)
        : std::runtime_error("the download finished but the model is not complete:\n" + detail), detail_(detail)
    {
    }
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

// The hub cache of one local language model: its state, its download and its removal.
// Holds no state of its own; every question reads the disk afresh.
class LanguageModelCatalog {
public:
    explicit LanguageModelCatalog(LanguageModelKind kind, std::optional<std::filesystem::path> cacheDirectory = {},
                                  ModelWeightFetch::Hub hub = {});

    // "LanguageModels/<kind id>" in the application's data folder.
    static std::filesystem::path defaultCacheDirectory(LanguageModelKind kind);

    LanguageModelKind kind() const { return kind_; }
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    std::optional<std::filesystem::path> snapshotDirectory() const;

    ModelState state() const;
    // Fetches the weights, then checks them; throws ModelCatalogError when they are not
    // complete, or the fetch's own error.
    void download(const ModelProgressHandler& progress, std::stop_token stop = {}) const;
    // Deletes the whole cache folder; a missing folder is no failure.
    void remove() const;

private:
    LanguageModelKind kind_;
    std::filesystem::path cacheDirectory_;
    ModelWeightFetch::Hub hub_;
};

} // namespace vellumo
