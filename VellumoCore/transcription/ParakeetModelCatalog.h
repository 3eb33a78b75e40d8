#pragma once

#include "downloads/ResumableDownload.h"
#include "downloads/VerifiedDownload.h"
#include "transcription/ModelFileDownload.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellumo {

// The transducer model on disk: one ggml weights file in a folder of its own. The state is
// read from the folder every time; the catalog keeps none.
class ParakeetModelCatalog : public SpeechModelCatalog {
public:
    using File = WhisperModel::File;
    using ConfigurationMaker = std::function<ResumableDownload::Configuration()>;

    // No folder: `defaultFolder()`. No maker: the default configuration.
    explicit ParakeetModelCatalog(std::optional<std::filesystem::path> folder = std::nullopt,
                                  ConfigurationMaker configuration = {});

    // The weights file, pinned to one revision of the hub repository.
    static const File& weightsFile();
    // <data root>/SpeechModels/parakeet-tdt-0.6b-v3 (not created here).
    static std::filesystem::path defaultFolder();
    // The download size shown beside the engine's name.
    static std::string sizeLabel() { return "About 670 MB"; }

    std::filesystem::path cacheDirectory() const override { return cacheDirectory_; }
    std::filesystem::path weightsPath() const { return cacheDirectory_ / file().name; }
    // Ready with the folder's byte size when the weights file has exactly its size; absent otherwise.
    ModelState state() const override;
    // Runs on a thread of its own; the future fails with DownloadError, DownloadCancelled or a
    // transfer failure, and what arrived stays for the next call to resume.
    std::future<void> download(ModelProgressHandler progress,
                               std::shared_ptr<const DownloadCancellation> cancellation) override;
    using SpeechModelCatalog::download;
    void remove() override;

    // The same download on the calling thread.
    void downloadNow(const ModelProgressHandler& progress, std::shared_ptr<const DownloadCancellation> cancellation) const;

    // Waits between attempts (tests replace it so they need not sleep).
    void setRetrySleeper(VerifiedDownload::Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    // Where the file is fetched from: its own address unless a test points it elsewhere.
    void setAddress(std::string address) { address_ = std::move(address); }
    // The file to fetch: the published one unless a test serves a small one.
    void setFile(File file) { file_ = std::move(file); }

private:
    std::filesystem::path cacheDirectory_;
    ConfigurationMaker configuration_;
    VerifiedDownload::Sleeper sleeper_;
    std::optional<std::string> address_;
    std::optional<File> file_;

    const File& file() const { return file_ ? *file_ : weightsFile(); }
    std::vector<ModelFileDownload::Entry> entries() const;
};

} // namespace vellumo
