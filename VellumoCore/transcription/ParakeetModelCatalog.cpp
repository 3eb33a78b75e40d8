#include "transcription/ParakeetModelCatalog.h"

#include "foundation/AppPaths.h"
#include "foundation/DirectoryByteSize.h"
#include "models/ModelDownloadCopy.h"
#include "transcription/ModelCache.h"

#include <system_error>

namespace vellumo {

ParakeetModelCatalog::ParakeetModelCatalog(std::optional<std::filesystem::path> folder,
                                           ConfigurationMaker configuration)
    : cacheDirectory_(folder ? std::move(*folder) : defaultFolder()), configuration_(std::move(configuration))
{
}

const ParakeetModelCatalog::File& ParakeetModelCatalog::weightsFile()
{
    // A pinned revision: the size and digest below belong to exactly this upload.
    static const File file{
        "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
        "https://huggingface.co/ggml-org/parakeet-GGUF/resolve/35156454d1a39de06863303dd209fd2bed6ee079/"
        "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
        668757119,
        ExpectedDigest{DigestAlgorithm::sha256, "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e"}};
    return file;
}

std::filesystem::path ParakeetModelCatalog::defaultFolder()
{
    return AppPaths::dataRoot() / "SpeechModels" / "parakeet-tdt-0.6b-v3";
}

std::vector<ModelFileDownload::Entry> ParakeetModelCatalog::entries() const
{
    // One label throughout: the progress shows the download, not its stages.
    return {{file(), ModelDownloadCopy::downloading(), std::nullopt, address_.value_or("")}};
}

ModelState ParakeetModelCatalog::state() const
{
    if (!ModelFileDownload::allInstalled(cacheDirectory_, entries())) return ModelState::absent();
    return ModelState::ready(directoryByteSize(cacheDirectory_));
}

std::future<void> ParakeetModelCatalog::download(ModelProgressHandler progress,
                                                 std::shared_ptr<const DownloadCancellation> cancellation)
{
    return std::async(std::launch::async, [catalog = *this, progress = std::move(progress),
                                           cancellation = std::move(cancellation)] {
        catalog.downloadNow(progress, cancellation);
    });
}

void ParakeetModelCatalog::downloadNow(const ModelProgressHandler& progress,
                                       std::shared_ptr<const DownloadCancellation> cancellation) const
{
    const auto set = entries();
    if (ModelFileDownload::allInstalled(cacheDirectory_, set)) return;
    ModelFileDownload::Options options;
    options.configuration = configuration_;
    options.sleep = sleeper_;
    options.cancellation = std::move(cancellation);
    options.doneLabel = ModelDownloadCopy::downloading();
    ModelFileDownload::run(cacheDirectory_, set, progress, options);
}

void ParakeetModelCatalog::remove() { ModelCache::remove(cacheDirectory_); }

} // namespace vellumo
