/*
 * Answers whether a local language model is on disk by validating its cache folder anew at each
 * call, and maps the result to ready, absent or incomplete. A download creates the folder, fetches
 * into it and ends with the same validation that the state query uses, so both agree on what
 * complete means.
 */
#include "language/LanguageModelCatalog.h"

#include "foundation/AppPaths.h"
#include "foundation/DirectoryByteSize.h"
#include "foundation/FileSystem.h"
#include "language/WeightsValidation.h"

namespace vellumo {

LanguageModelCatalog::LanguageModelCatalog(LanguageModelKind kind, std::optional<std::filesystem::path> cacheDirectory,
                                           ModelWeightFetch::Hub hub)
    : kind_(kind), cacheDirectory_(cacheDirectory ? *cacheDirectory : defaultCacheDirectory(kind)), hub_(std::move(hub))
{
}

std::filesystem::path LanguageModelCatalog::defaultCacheDirectory(LanguageModelKind kind)
{
    return AppPaths::dataRoot() / "LanguageModels" / std::string(toString(kind));
}

std::optional<std::filesystem::path> LanguageModelCatalog::snapshotDirectory() const
{
    return hubSnapshotDirectory(cacheDirectory_, repositoryID(kind_));
}

ModelState LanguageModelCatalog::state() const
{
    auto validation = WeightsValidation::validate(*this);
    if (validation.isComplete()) return ModelState::ready(directoryByteSize(cacheDirectory_));
    // Absent needs the missing snapshot to be the sole problem. With a second problem beside it,
    // or one problem of another kind, the state is incomplete and carries the bytes on disk and a
    // summary.
    if (validation.problems.size() == 1 &&
        validation.problems.front().kind == WeightsValidation::Problem::Kind::noSnapshot)
        return ModelState::absent();
    return ModelState::incomplete(directoryByteSize(cacheDirectory_), validation.summary());
}

void LanguageModelCatalog::download(const ModelProgressHandler& progress, std::stop_token stop) const
{
    if (auto error = FileSystem::current().createDirectories(cacheDirectory_))
        throw std::system_error(error, "creating " + cacheDirectory_.string());
    ModelWeightFetch::fetchLanguageWeights(kind_, cacheDirectory_, progress, stop, hub_);
    // A fetch that returns without throwing is not taken as proof; the files on disk decide.
    auto validation = WeightsValidation::validate(*this);
    if (!validation.isComplete()) throw ModelCatalogError(validation.report());
}

void LanguageModelCatalog::remove() const
{
    if (auto error = FileSystem::current().removeAll(cacheDirectory_); error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "removing " + cacheDirectory_.string());
}

} // namespace vellumo
