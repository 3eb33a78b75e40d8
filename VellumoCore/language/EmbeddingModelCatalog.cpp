/*
 * Tracks one embedding model on disk: where its cache lies, whether it is complete, and how to
 * fetch or delete it. Nothing about completeness is remembered; `state` looks at the files on each
 * call, and `download` relies on that same check to judge its own result.
 */
#include "language/EmbeddingModelCatalog.h"

#include "foundation/AppPaths.h"
#include "foundation/DirectoryByteSize.h"
#include "foundation/FileSystem.h"
#include "language/LanguageModelCatalog.h"
#include "language/WeightsValidation.h"

namespace vellumo {

EmbeddingModelCatalog::EmbeddingModelCatalog(std::optional<std::filesystem::path> cacheDirectory, ModelWeightFetch::Hub hub)
    : cacheDirectory_(cacheDirectory ? *cacheDirectory : defaultCacheDirectory()), hub_(std::move(hub))
{
}

std::filesystem::path EmbeddingModelCatalog::defaultCacheDirectory()
{
    return AppPaths::dataRoot() / "EmbeddingModels" / std::string(toString(EmbeddingModelKind::embeddingGemma300M4Bit));
}

std::optional<std::filesystem::path> EmbeddingModelCatalog::snapshotDirectory() const
{
    return hubSnapshotDirectory(cacheDirectory_, repositoryID(kind()));
}

// The three outcomes depend on how many required files are unusable: none means ready, all three
// means absent, anything between means incomplete. With only "tokenizer.json" usable the detail
// reads "Missing config.json, model.safetensors."
ModelState EmbeddingModelCatalog::state() const
{
    auto snapshot = snapshotDirectory();
    if (!snapshot) return ModelState::absent();
    std::vector<std::string> missing;
    for (const char* name : {"config.json", "model.safetensors", "tokenizer.json"})
        if (!isUsableFile(*snapshot / name)) missing.push_back(name);
    if (missing.empty()) return ModelState::ready(directoryByteSize(cacheDirectory_));
    // The 3 is the length of the name list above and has to change with it.
    if (missing.size() == 3) return ModelState::absent();
    std::string detail = "Missing ";
    for (std::size_t i = 0; i < missing.size(); ++i) detail += (i ? ", " : "") + missing[i];
    return ModelState::incomplete(directoryByteSize(cacheDirectory_), detail + ".");
}

void EmbeddingModelCatalog::download(const ModelProgressHandler& progress, std::stop_token stop) const
{
    if (auto error = FileSystem::current().createDirectories(cacheDirectory_))
        throw std::system_error(error, "creating " + cacheDirectory_.string());
    ModelWeightFetch::fetchEmbeddingWeights(cacheDirectory_, progress, stop, hub_);
    // A fetch that returns normally is not yet proof of a usable model, so the files are checked
    // again and a gap becomes an error.
    auto state = this->state();
    if (state.isAbsent()) throw ModelCatalogError("no files were found after the download completed");
    if (auto incomplete = std::get_if<ModelState::Incomplete>(&state.value)) throw ModelCatalogError(incomplete->detail);
}

void EmbeddingModelCatalog::remove() const
{
    // A cache that is already gone counts as removed, so calling this twice is fine.
    if (auto error = FileSystem::current().removeAll(cacheDirectory_); error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "removing " + cacheDirectory_.string());
}

} // namespace vellumo
