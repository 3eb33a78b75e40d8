#pragma once

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "transcription/TranscriptionEngine.h"
#include "transcription/WhisperContext.h"
#include "transcription/WhisperModel.h"
#include "transcription/WhisperModelCatalog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

class DownloadCancellation;

// The whisper speech engine on our own runtime. Makes sure its model files are on disk,
// loads them into a WhisperContext, and transcribes whole tracks (cut into pieces of about
// 30 s at speaker changes or quiet moments) or short in-memory pieces for live drafts.
// Lines that are subtitle credits are dropped. Preparation and whole-track work run one at
// a time on the engine's executor; pieces queue straight onto the context's decoding queue.
class WhisperEngine : public PieceTranscribing {
public:
    // Used for every decode instead of a loaded context (tests); such an engine counts as prepared.
    using DecodeOverride = std::function<WhisperOutput(const std::vector<float>&)>;

    class EngineError : public std::runtime_error {
    public:
        enum class Kind { notPrepared };
        EngineError() : std::runtime_error("whisper engine used before prepare()") {}
        Kind kind() const { return Kind::notPrepared; }
    };

    struct Piece {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Piece&) const = default;
    };

    static constexpr std::int64_t pieceLength = 480000; // 30 s
    static constexpr std::int64_t pieceTolerance = 80000; // 5 s

    // Without a catalog the engine uses the entry's default one.
    explicit WhisperEngine(WhisperModel model, std::optional<WhisperModelCatalog> catalog = std::nullopt);
    WhisperEngine(WhisperModel model, DecodeOverride decode);
    // An engine over a context already made (tests: a context over a scripted decoder); prepared.
    WhisperEngine(WhisperModel model, std::shared_ptr<WhisperContext> context);
    ~WhisperEngine() override;

    // The lighter engine that drafts live text while recording.
    static std::unique_ptr<WhisperEngine> makeLiveDraftEngine();

    std::string name() const override { return whisperModel_.engine; }
    std::string model() const override { return whisperModel_.identifier; }
    const WhisperModel& whisperModel() const { return whisperModel_; }
    const WhisperModelCatalog& catalog() const { return catalog_; }

    using TranscriptionEngine::prepare;
    using PieceTranscribing::transcribe;
    std::future<void> prepare(ModelProgressHandler progress) override;
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
                                                std::optional<std::string> session,
                                                std::function<void(double)> progress,
                                                CancellationToken cancellation) override;
    std::future<TranscriptionResult> transcribe(std::vector<float> piece, std::string label,
                                                std::optional<std::string> session, double startingAt) override;
    // One encoder window (30 s): a longer piece's text ends at the window's last complete segment.
    std::future<FirstWindow> transcribeFirstWindow(std::vector<float> piece, std::string label,
                                                   std::optional<std::string> session, double startingAt) override;
    // Aborts the running and queued decodes and unloads the model.
    std::future<void> release() override;

    // Pieces of a track of `count` samples: each ends at the cut hint nearest its target
    // length within the tolerance, else at the quietest point around the target.
    static std::vector<Piece> planPieces(const std::vector<float>& samples, std::int64_t count, std::int64_t length,
                                         std::int64_t tolerance, std::vector<std::int64_t> hints);

private:
    struct PieceResult {
        TranscriptionResult result;
        int dropped = 0;
        std::optional<double> decodedUntil; // seconds, when the decode stopped before the piece's end
    };
    void prepareNow(const ModelProgressHandler& progress);
    TranscriptionResult transcribeNow(const std::filesystem::path& file, const std::vector<double>& changePoints,
                                      const std::optional<std::string>& session,
                                      const std::function<void(double)>& progress,
                                      const CancellationToken& cancellation);
    PieceResult finishPiece(const WhisperOutput& output, const std::string& label,
                            const std::optional<std::string>& session, double offset) const;
    // The decode of one piece, queued now; throws notPrepared without a model.
    std::function<WhisperOutput()> queueDecode(std::vector<float> samples, int maxWindows = 0) const;
    // Decodes one piece of a whole track, aborting it as soon as `cancellation` is cancelled.
    WhisperOutput decodeCancellable(std::vector<float> samples, const CancellationToken& cancellation) const;
    std::shared_ptr<WhisperContext> loadedContext() const;

    WhisperModel whisperModel_;
    WhisperModelCatalog catalog_;
    DecodeOverride decodeOverride_;
    mutable std::mutex mutex_;
    std::shared_ptr<WhisperContext> context_;
    std::shared_ptr<DownloadCancellation> download_;
    // Declared last: stopped first, after release() has aborted what they wait for.
    SerialExecutor pieces_{SharedQueues::whisperPieces};
    SerialExecutor work_{SharedQueues::whisperEngine};
};

} // namespace vellumo
