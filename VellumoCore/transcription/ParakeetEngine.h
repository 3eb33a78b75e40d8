#pragma once

#include "audio/ResampledReader.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "inference/transducer/ParakeetModel.h"
#include "inference/transducer/ParakeetRecognizer.h"
#include "models/ParakeetDecodePath.h"
#include "transcription/ParakeetStreamingRun.h"
#include "transcription/TranscriptionEngine.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// What each decode path is called (its raw value is models/ParakeetDecodePath's toString).
struct ParakeetDecodePaths {
    static constexpr std::array<ParakeetDecodePath, 2> all{ParakeetDecodePath::slidingWindow, ParakeetDecodePath::batch};
    static std::string_view engineName(ParakeetDecodePath path);
    static std::string_view title(ParakeetDecodePath path);
    static std::string_view detail(ParakeetDecodePath path);
};

// The transducer speech engine on our own runtime. For each track it probes the spoken language on
// up to three 30-second spans, decodes the file with the batch recognizer (or the sliding window),
// merges the timed pieces into words and groups the words into segments at pauses, sentence ends,
// change points and a word limit, each with the mean and lowest confidence of its pieces.
// Operations run one at a time on the engine's executor; a decode keeps the model it started with.
class ParakeetEngine : public TranscriptionEngine {
public:
    using Span = ResampledReader::Span;
    // Decodes in place of both decoders (tests); such an engine transcribes without a model.
    using DecodeOverride = std::function<ParakeetDecodeOutput(
        const std::filesystem::path&, ParakeetAudioSource, const std::optional<std::string>&, const std::optional<Span>&)>;

    class EngineError : public std::runtime_error {
    public:
        enum class Kind { unreadableAudio, notPrepared };
        static EngineError notPrepared();
        static EngineError unreadableAudio(const std::filesystem::path& file, const std::optional<std::string>& underlying);
        Kind kind() const { return kind_; }

    private:
        EngineError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
        Kind kind_;
    };

    struct Word {
        std::string text;
        double start = 0, end = 0;
    };

    static constexpr const char* modelName = "parakeet-tdt-0.6b-v3-coreml";
    static constexpr double maxPauseSeconds = 1.0;
    static constexpr std::size_t maxWordsPerSegment = 59; // a segment closes once it holds more
    static constexpr std::int64_t progressMinimumSamples = 240000;

    // The catalog names the model folder and downloads into it; the weights are its file of the
    // released q8_0 model. `threads` 0 uses every core.
    explicit ParakeetEngine(std::shared_ptr<SpeechModelCatalog> catalog,
        ParakeetDecodePath decodePath = ParakeetDecodePath::batch, int threads = 0);
    ParakeetEngine(DecodeOverride decode, ParakeetDecodePath decodePath = ParakeetDecodePath::batch);
    // A batch engine whose recognizer decodes spans with `spans` in place of the model (tests of the
    // batch path: reading, chunking, progress and cancellation run as they do with a model).
    static std::unique_ptr<ParakeetEngine> withScriptedSpans(inference::ParakeetBatchRecognizer::SpanDecoder spans);
    ~ParakeetEngine() override;

    std::string name() const override { return std::string(ParakeetDecodePaths::engineName(decodePath_)); }
    std::string model() const override { return modelName; }
    ParakeetDecodePath decodePath() const { return decodePath_; }

    using TranscriptionEngine::prepare;
    using TranscriptionEngine::transcribe;
    std::future<void> prepare(ModelProgressHandler progress) override;
    // A cancel stops the language probe before its next span and the decode at its next chunk or
    // window; the future then fails with CancellationError.
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
        std::optional<std::string> session, std::function<void(double)> progress,
        CancellationToken cancellation) override;
    std::future<void> release() override;

    // Half-open spans [lower, upper) of seconds the language probe decodes.
    static std::vector<Span> probeSpans(double duration);
    static std::vector<TranscriptSegment> splitWords(const std::vector<Word>& words, std::vector<double> changePoints);
    static std::vector<TranscriptSegment> assignConfidences(
        std::vector<TranscriptSegment> segments, const std::vector<inference::TokenTiming>& tokens);
    static ParakeetAudioSource audioSource(const std::filesystem::path& file);

private:
    void prepareNow(const ModelProgressHandler& progress);
    TranscriptionResult transcribeNow(const std::filesystem::path& file, std::vector<double> changePoints,
        const std::optional<std::string>& session, const std::function<void(double)>& progress,
        const CancellationToken& cancellation);
    ParakeetDecodeOutput decode(const std::filesystem::path& file, ParakeetAudioSource source,
        const std::optional<std::string>& hint, const std::optional<Span>& span, const std::optional<std::string>& session,
        const std::function<void(double)>& progress, const CancellationToken& cancellation);
    ParakeetDecodeOutput decodeBatch(const std::filesystem::path& file, const std::optional<std::string>& hint,
        const std::optional<Span>& span, const std::optional<std::string>& session,
        const std::function<void(double)>& progress, const CancellationToken& cancellation);
    ParakeetDecodeOutput decodeSlidingWindow(std::shared_ptr<const inference::ParakeetModel> model,
        const std::filesystem::path& file, ParakeetAudioSource source, const std::optional<std::string>& hint,
        const std::optional<Span>& span, const std::function<void(double)>& progress,
        const CancellationToken& cancellation);
    std::optional<std::string> probeLanguage(const std::filesystem::path& file, ParakeetAudioSource source,
        const std::optional<std::string>& session, double duration, const CancellationToken& cancellation);

    std::shared_ptr<SpeechModelCatalog> catalog_;
    ParakeetDecodePath decodePath_;
    int threads_;
    DecodeOverride decodeOverride_;
    inference::ParakeetBatchRecognizer::SpanDecoder scriptedSpans_;
    mutable std::mutex mutex_;
    std::shared_ptr<const inference::ParakeetModel> models_;
    std::shared_ptr<inference::ParakeetBatchRecognizer> batchManager_;
    SerialExecutor work_{SharedQueues::parakeetEngine};
};

} // namespace vellumo
