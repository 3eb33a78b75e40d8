#include "transcription/WhisperModelCatalog.h"

#include "downloads/DownloadCancellation.h"
#include "foundation/DirectoryByteSize.h"
#include "foundation/FileSystem.h"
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

ModelState WhisperModelCatalog::state() const
{
    for (const auto* file : {&model_.weights, &voiceActivityFile()}) {
        auto size = FileSystem::current().fileSize(cacheDirectory_ / file->name);
        if (!size || static_cast<std::int64_t>(*size) != file->bytes) return ModelState::absent();
    }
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
    auto report = [&](double fraction, std::string label) {
        if (progress) progress(ModelDownloadProgress{fraction, std::move(label)});
    };
    if (auto error = FileSystem::current().createDirectories(cacheDirectory_))
        throw std::system_error(error, "creating " + cacheDirectory_.filename().string());

    const auto& files = {std::cref(model_.weights), std::cref(voiceActivityFile())};
    const double total = static_cast<double>(model_.weights.bytes + voiceActivityFile().bytes);
    std::int64_t done = 0;
    for (const WhisperModel::File& file : files) {
        const auto destination = cacheDirectory_ / file.name;
        auto installed = FileSystem::current().fileSize(destination);
        if (installed && static_cast<std::int64_t>(*installed) == file.bytes) {
            done += file.bytes;
            continue;
        }
        const std::string label = file.name == voiceActivityFile().name ? ModelDownloadCopy::voiceDetector()
                                                                        : ModelDownloadCopy::speechModel();
        report(static_cast<double>(done) / total, label);

        VerifiedDownload::Target target{file.name, addressOf_ ? addressOf_(file) : file.url, destination, file.bytes,
                                        {}};
        if (file.digest) target.digests.push_back(*file.digest);
        VerifiedDownload::Options options;
        options.onProgress = [&](std::int64_t held) { report(static_cast<double>(done + held) / total, label); };
        options.onVerifying = [&] {
            report(static_cast<double>(done + file.bytes) / total, ModelDownloadCopy::verifying(file.name));
        };
        options.cancellation = cancellation;
        options.configuration = configuration_;
        options.sleep = sleeper_;
        options.logStage = PipelineStage::transcription;
        VerifiedDownload::run(target, options);
        done += file.bytes;
    }
    report(1.0, ModelDownloadCopy::ready());
}

void WhisperModelCatalog::remove() { ModelCache::remove(cacheDirectory_); }

} // namespace vellumo
