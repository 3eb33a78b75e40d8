#pragma once

#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "transcription/ModelFileDownload.h"
#include "transcription/TranscriptionEngine.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The offline diarizer's model set: the speaker segmentation network and the speaker-embedding
// network as ONNX files in one folder.
class DiarizerModelCatalog : public SpeechModelCatalog {
public:
    using ConfigurationMaker = std::function<ResumableDownload::Configuration()>;

    // Without a folder: <data root>/SpeechModels/speaker-diarization-offline.
    explicit DiarizerModelCatalog(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        ConfigurationMaker configuration = {});

    // The segmentation network comes inside its publisher's archive, the only form published
    // with a size and digest; the embedding network is fetched as it is.
    static const ModelFileDownload::Entry& segmentation();
    static const ModelFileDownload::Entry& embedding();
    // The set in the order it is checked and fetched.
    static const std::vector<ModelFileDownload::Entry>& published();
    // The installed names the loader reads.
    static const std::string& segmentationFileName();
    static const std::string& embeddingFileName();

    std::filesystem::path cacheDirectory() const override { return cacheDirectory_; }
    // Ready with the folder's byte size when every file is in place (the embedding network at
    // exactly its size); absent otherwise.
    ModelState state() const override;
    // Runs on a thread of its own; see downloadNow.
    std::future<void> download(ModelProgressHandler progress,
        std::shared_ptr<const DownloadCancellation> cancellation) override;
    using SpeechModelCatalog::download;
    void remove() override;

    // Fetches the missing files on the calling thread, each verified by size and digest, the
    // segmentation network taken out of its archive, reporting ("modelDownload.downloading",
    // fraction of the set's bytes). Throws as ModelFileDownload::run does.
    void downloadNow(const ModelProgressHandler& progress, std::shared_ptr<const DownloadCancellation> cancellation) const;

    void setRetrySleeper(VerifiedDownload::Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    // The set to fetch: the published one unless a test serves small stand-ins.
    void setEntries(std::vector<ModelFileDownload::Entry> entries) { entries_ = std::move(entries); }

private:
    std::filesystem::path cacheDirectory_;
    ConfigurationMaker configuration_;
    VerifiedDownload::Sleeper sleeper_;
    std::optional<std::vector<ModelFileDownload::Entry>> entries_;

    const std::vector<ModelFileDownload::Entry>& entries() const { return entries_ ? *entries_ : published(); }
};

} // namespace vellumo
