#include "transcription/DiarizerModelCatalog.h"

#include "downloads/DownloadCancellation.h"
#include "foundation/AppPaths.h"
#include "foundation/DirectoryByteSize.h"
#include "foundation/FileSystem.h"
#include "models/ModelDownloadCopy.h"

#include <system_error>

namespace vellumo {

DiarizerModelCatalog::DiarizerModelCatalog(std::optional<std::filesystem::path> cacheDirectory,
    ConfigurationMaker configuration)
    : cacheDirectory_(cacheDirectory ? std::move(*cacheDirectory)
                                     : AppPaths::dataRoot() / "SpeechModels" / "speaker-diarization-offline"),
      configuration_(std::move(configuration))
{
}

const WhisperModel::File& DiarizerModelCatalog::segmentationFile()
{
    // segmentation-3.0 as fp32 ONNX (MIT). No digest is published beside it, so the hub's
    // reported SHA-256 and the exact size decide. The size is provisional (listed only as
    // "5.7M"): confirm it against the published file before relying on the download.
    static const WhisperModel::File file{"segmentation-3.0.onnx",
        "https://huggingface.co/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/resolve/main/model.onnx", 5905440,
        std::nullopt};
    return file;
}

const WhisperModel::File& DiarizerModelCatalog::embeddingFile()
{
    // WeSpeaker ResNet34-LM, 256-dimensional (CC-BY-4.0), the official ONNX export. The size is
    // provisional (listed only as "26.5 MB"): confirm it against the published file.
    static const WhisperModel::File file{"wespeaker-voxceleb-resnet34-LM.onnx",
        "https://huggingface.co/hbredin/wespeaker-voxceleb-resnet34-LM/resolve/main/speaker-embedding.onnx", 26530309,
        ExpectedDigest{DigestAlgorithm::sha256, "7bb2f06e9df17cdf1ef14ee8a15ab08ed28e8d0ef5054ee135741560df2ec068"}};
    return file;
}

const std::vector<WhisperModel::File>& DiarizerModelCatalog::files()
{
    static const std::vector<WhisperModel::File> set{segmentationFile(), embeddingFile()};
    return set;
}

ModelState DiarizerModelCatalog::state() const
{
    for (const auto& file : files())
        if (!FileSystem::current().fileSize(cacheDirectory_ / file.name))
            return ModelState::absent();
    return ModelState::ready(directoryByteSize(cacheDirectory_));
}

std::future<void> DiarizerModelCatalog::download(ModelProgressHandler progress,
    std::shared_ptr<const DownloadCancellation> cancellation)
{
    return std::async(std::launch::async, [catalog = *this, progress = std::move(progress),
                                              cancellation = std::move(cancellation)] {
        catalog.downloadNow(progress, cancellation);
    });
}

void DiarizerModelCatalog::downloadNow(const ModelProgressHandler& progress,
    std::shared_ptr<const DownloadCancellation> cancellation) const
{
    auto report = [&](double fraction) {
        if (progress)
            progress(ModelDownloadProgress{fraction, ModelDownloadCopy::downloading()});
    };
    if (auto error = FileSystem::current().createDirectories(cacheDirectory_))
        throw std::system_error(error, "creating " + cacheDirectory_.filename().string());
    double total = 0;
    for (const auto& file : files())
        total += static_cast<double>(file.bytes);
    std::int64_t done = 0;
    for (const auto& file : files()) {
        const auto destination = cacheDirectory_ / file.name;
        if (FileSystem::current().fileSize(destination)) {
            done += file.bytes;
            continue;
        }
        report(static_cast<double>(done) / total);
        VerifiedDownload::Target target{file.name, addressOf_ ? addressOf_(file) : file.url, destination, file.bytes, {}};
        if (file.digest)
            target.digests.push_back(*file.digest);
        VerifiedDownload::Options options;
        options.onProgress = [&](std::int64_t held) { report(static_cast<double>(done + held) / total); };
        options.cancellation = cancellation;
        options.configuration = configuration_;
        options.sleep = sleeper_;
        options.logStage = PipelineStage::transcription;
        VerifiedDownload::run(target, options);
        done += file.bytes;
    }
    report(1.0);
}

void DiarizerModelCatalog::remove()
{
    if (auto error = FileSystem::current().removeAll(cacheDirectory_); error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "removing " + cacheDirectory_.filename().string());
}

} // namespace vellumo
