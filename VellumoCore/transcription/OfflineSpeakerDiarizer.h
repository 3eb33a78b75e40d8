#pragma once

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "settings/SettingsStore.h"
#include "speakers/SpeakerDiarizer.h"
#include "transcription/DiarizerModelCatalog.h"
#include "transcription/SpeakerDiarization.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vellumo {

// The diarizer of finished tracks and live pieces on our own runtime: makes sure the model set is
// on disk, loads it once, and turns the engine's turns and chunk embeddings into a
// DiarizationOutput. Its operations run one at a time on its executor.
class OfflineSpeakerDiarizer : public SpeakerDiarizer {
public:
    class DiarizerError : public std::runtime_error {
    public:
        enum class Kind { notPrepared };
        DiarizerError() : std::runtime_error("diarizer models were not prepared") {}
        Kind kind() const { return Kind::notPrepared; }
        bool operator==(const DiarizerError&) const { return true; }
    };
    // Builds the engine from the model folder (tests replace it).
    using Loader = std::function<std::shared_ptr<SpeakerDiarization>(const std::filesystem::path& folder,
        const SpeakerDiarizationConfiguration& configuration)>;

    static constexpr const char* modelName = "speaker-diarization-onnx-offline";

    // Without a folder, the catalog's default one. `defaults` is kept for the owner; no
    // operation reads it.
    explicit OfflineSpeakerDiarizer(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        std::shared_ptr<SettingsStore> defaults = nullptr, Loader loader = {});
    ~OfflineSpeakerDiarizer() override;

    // The engine's configuration: the defaults with chunk embeddings exposed; no setting changes it.
    static SpeakerDiarizationConfiguration configuration();
    // The loader used when none is given: both networks from their files in the folder.
    static std::shared_ptr<SpeakerDiarization> loadFromFolder(const std::filesystem::path& folder,
        const SpeakerDiarizationConfiguration& configuration);
    // Turns in the engine's order; one print per speaker, averaged over its chunk vectors
    // weighted by their durations, in the PLDA space only when every chunk has a PLDA vector.
    static DiarizationOutput convert(const SpeakerDiarizationResult& result);

    std::string model() const override { return modelName; }
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    DiarizerModelCatalog& catalog() { return catalog_; }
    bool isLoaded() const;

    std::future<void> prepare(ProgressHandler progress) override;
    std::future<DiarizationOutput> diarizeFile(const std::filesystem::path& file) override;
    std::future<DiarizationOutput> diarize(std::vector<float> samples) override;
    std::future<void> release() override;

private:
    void prepareNow(const ProgressHandler& progress);
    std::shared_ptr<SpeakerDiarization> preparedEngine();

    std::filesystem::path cacheDirectory_;
    DiarizerModelCatalog catalog_;
    std::shared_ptr<SettingsStore> defaults_;
    Loader loader_;
    mutable std::mutex mutex_;
    std::shared_ptr<SpeakerDiarization> manager_;
    // Declared last: finishes queued work before the rest goes.
    SerialExecutor work_{SharedQueues::speakerDiarizer};
};

} // namespace vellumo
