#pragma once

#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vellumo {

// The offline diarizer's model set: the speaker segmentation network and the speaker-embedding
// network as ONNX files in one folder. Complete when every file of the set exists there.
class DiarizerModelCatalog : public SpeechModelCatalog {
public:
    using ConfigurationMaker = std::function<ResumableDownload::Configuration()>;

    // Without a folder: <data root>/SpeechModels/speaker-diarization-offline.
    explicit DiarizerModelCatalog(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        ConfigurationMaker configuration = {});

    // The set in the order it is checked and fetched.
    static const std::vector<WhisperModel::File>& files();
    static const WhisperModel::File& segmentationFile();
    static const WhisperModel::File& embeddingFile();

    std::filesystem::path cacheDirectory() const override { return cacheDirectory_; }
    // Absent as soon as one file is missing (existence only: a damaged set fails at load);
    // otherwise ready with the folder's byte size.
    ModelState state() const override;
    // Runs on a thread of its own; see downloadNow.
    std::future<void> download(ModelProgressHandler progress,
        std::shared_ptr<const DownloadCancellation> cancellation) override;
    using SpeechModelCatalog::download;
    void remove() override;

    // Fetches the missing files on the calling thread, each verified by size and digest,
    // reporting ("modelDownload.downloading", fraction of the set's bytes).
    void downloadNow(const ModelProgressHandler& progress, std::shared_ptr<const DownloadCancellation> cancellation) const;

    void setRetrySleeper(VerifiedDownload::Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    void setAddressOf(std::function<std::string(const WhisperModel::File&)> addressOf) { addressOf_ = std::move(addressOf); }

private:
    std::filesystem::path cacheDirectory_;
    ConfigurationMaker configuration_;
    VerifiedDownload::Sleeper sleeper_;
    std::function<std::string(const WhisperModel::File&)> addressOf_;
};

} // namespace vellumo
