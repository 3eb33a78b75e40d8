#include "transcription/WhisperModelCatalog.h"

#include "foundation/DirectoryByteSize.h"
#include "models/ModelDownloadCopy.h"
#include "transcription/ModelCache.h"

#include <system_error>

namespace vellumo {

WhisperModelCatalog::WhisperModelCatalog(WhisperModel model, std::optional<std::filesystem::path> folder,
                                         ConfigurationMaker configuration)
    : cacheDirectory_(folder ? std::move(*folder) : speechModelsFolder(model)),
      model_(std::move(model)),
      configuration_(std::move(configuration))
{
}

const WhisperModel::File& WhisperModelCatalog::voiceActivityFile()
{
    // No published digest: the hub's reported SHA-256 and the exact size must both match.
    static const WhisperModel::File file{
        "ggml-silero-v5.1.2.bin", "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin",
        885098, std::nullopt};
    return file;
}

std::vector<ModelFileDownload::Entry> WhisperModelCatalog::entries() const
{
    auto address = [&](const WhisperModel::File& file) { return addressOf_ ? addressOf_(file) : std::string(); };
    return {{model_.weights, ModelDownloadCopy::speechModel(), std::nullopt, address(model_.weights)},
            {voiceActivityFile(), ModelDownloadCopy::voiceDetector(), std::nullopt, address(voiceActivityFile())}};
}

ModelState WhisperModelCatalog::state() const
{
    if (!ModelFileDownload::allInstalled(cacheDirectory_, entries())) return ModelState::absent();
    return ModelState::ready(directoryByteSize(cacheDirectory_));
}

std::future<void> WhisperModelCatalog::download(ModelProgressHandler progress,
                                                std::shared_ptr<const DownloadCancellation> cancellation)
{
    return std::async(std::launch::async, [catalog = *this, progress = std::move(progress),
                                           cancellation = std::move(cancellation)] {
        catalog.downloadNow(progress, cancellation);
    });
}

void WhisperModelCatalog::downloadNow(const ModelProgressHandler& progress,
                                      std::shared_ptr<const DownloadCancellation> cancellation) const
{
    ModelFileDownload::Options options;
    options.configuration = configuration_;
    options.sleep = sleeper_;
    options.cancellation = std::move(cancellation);
    options.verifyingLabel = [](const WhisperModel::File& file) { return ModelDownloadCopy::verifying(file.name); };
    options.doneLabel = ModelDownloadCopy::ready();
    ModelFileDownload::run(cacheDirectory_, entries(), progress, options);
}

void WhisperModelCatalog::remove() { ModelCache::remove(cacheDirectory_); }

} // namespace vellumo
