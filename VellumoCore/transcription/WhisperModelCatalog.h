#pragma once

#include "downloads/DownloadError.h"
#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "transcription/ModelFileDownload.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vellumo {

// One whisper model on disk: its folder holds the weights file and its own copy of the
// voice-activity file. The state is read from the folder every time; the catalog keeps none.
class WhisperModelCatalog : public SpeechModelCatalog {
public:
    using CatalogError = DownloadError;
    using ConfigurationMaker = std::function<ResumableDownload::Configuration()>;

    // A missing folder is the entry's `speechModelsFolder`; a missing maker gives the
    // default configuration (60 s connect and idle limits).
    explicit WhisperModelCatalog(WhisperModel model = WhisperModel::largeV3Q5(),
                                 std::optional<std::filesystem::path> folder = std::nullopt,
                                 ConfigurationMaker configuration = {});

    // The Silero voice-activity file every whisper model folder holds.
    static const WhisperModel::File& voiceActivityFile();

    std::filesystem::path cacheDirectory() const override { return cacheDirectory_; }
    const WhisperModel& model() const { return model_; }
    // Ready with the folder's byte size when both files have exactly their sizes; absent otherwise.
    ModelState state() const override;
    // Runs on a thread of its own: fetches, verifies and installs the missing files, the
    // weights first. The future fails with CatalogError, DownloadCancelled or a transfer failure.
    std::future<void> download(ModelProgressHandler progress,
                               std::shared_ptr<const DownloadCancellation> cancellation) override;
    using SpeechModelCatalog::download;
    void remove() override;

    // The same download on the calling thread.
    void downloadNow(const ModelProgressHandler& progress, std::shared_ptr<const DownloadCancellation> cancellation) const;

    // Waits between attempts (tests replace it so they need not sleep).
    void setRetrySleeper(VerifiedDownload::Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    // Where files are fetched from: the file's own address unless a test points it elsewhere.
    void setAddressOf(std::function<std::string(const WhisperModel::File&)> addressOf) { addressOf_ = std::move(addressOf); }

private:
    std::filesystem::path cacheDirectory_;
    WhisperModel model_;
    ConfigurationMaker configuration_;
    VerifiedDownload::Sleeper sleeper_;
    std::function<std::string(const WhisperModel::File&)> addressOf_;

    std::vector<ModelFileDownload::Entry> entries() const;
};

} // namespace vellumo
