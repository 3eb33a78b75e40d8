#include "transcription/ParakeetModelCatalog.h"

#include "foundation/AppPaths.h"
#include "foundation/DirectoryByteSize.h"
#include "foundation/FileSystem.h"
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

ModelState ParakeetModelCatalog::state() const
{
    auto size = FileSystem::current().fileSize(cacheDirectory_ / file().name);
    if (!size || static_cast<std::int64_t>(*size) != file().bytes) return ModelState::absent();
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
    const File& weights = file();
    const auto destination = cacheDirectory_ / weights.name;
    auto installed = FileSystem::current().fileSize(destination);
    if (installed && static_cast<std::int64_t>(*installed) == weights.bytes) return;
    if (auto error = FileSystem::current().createDirectories(cacheDirectory_))
        throw std::system_error(error, "creating " + cacheDirectory_.filename().string());

    // One label throughout: the progress shows the download, not its stages.
    const std::string label = ModelDownloadCopy::downloading();
    auto report = [&](double fraction) {
        if (progress) progress(ModelDownloadProgress{fraction, label});
    };
    VerifiedDownload::Target target{weights.name, address_ ? *address_ : weights.url, destination, weights.bytes, {}};
    if (weights.digest) target.digests.push_back(*weights.digest);
    VerifiedDownload::Options options;
    options.onProgress = [&](std::int64_t held) {
        report(static_cast<double>(held) / static_cast<double>(weights.bytes));
    };
    options.cancellation = std::move(cancellation);
    options.configuration = configuration_;
    options.sleep = sleeper_;
    options.logStage = PipelineStage::transcription;
    report(0);
    VerifiedDownload::run(target, options);
    report(1);
}

void ParakeetModelCatalog::remove() { ModelCache::remove(cacheDirectory_); }

} // namespace vellumo
