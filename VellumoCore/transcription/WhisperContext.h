#pragma once

#include "foundation/SerialExecutor.h"
#include "inference/whisper/WhisperRunner.h"
#include "transcription/TranscriptionResult.h"

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

// What a decode of one whisper context produced: segments with 10 ms times, tokens with probabilities,
// the detected language.
struct WhisperOutput {
    struct Token {
        int32_t id = 0;
        float probability = 0;
        bool operator==(const Token&) const = default;
    };
    struct Segment {
        int64_t t0 = 0; // 10 ms units from the first decoded sample
        int64_t t1 = 0;
        std::string text;
        std::vector<Token> tokens;
        bool operator==(const Segment&) const = default;
    };
    std::vector<Segment> segments;
    std::optional<std::string> language; // absent when there are no segments
    int32_t specialTokenThreshold = 0;   // end-of-text id; ids at or above it are special tokens
    inference::WhisperRunTimes times;    // where the decode's time went
    // The first sample the segments do not cover, when the decode stopped before the end.
    std::optional<std::int64_t> decodedUntil;

    // The system's result, in the output's own time base (seconds from the first decoded sample).
    TranscriptionResult transcriptionResult() const;
    bool operator==(const WhisperOutput&) const = default;
};

// A decode that was cancelled (by its caller or by the context's root flag) rather than failed.
class DecodeCancelled : public std::runtime_error {
public:
    DecodeCancelled() : std::runtime_error("decoding cancelled") {}
};

// What the context needs from the speech library: a full decode, language names and the end token.
class WhisperDecoder {
public:
    virtual ~WhisperDecoder() = default;
    virtual inference::WhisperFullResult full(const inference::WhisperFullParams& params, const float* samples, int32_t count) = 0;
    virtual std::optional<std::string> languageName(int languageId) const;
    virtual int32_t endOfText() const = 0;
};

// One loaded whisper model with the voice-activity model every decode uses, an abort flag, and a
// serial queue on which all decoding of the model runs.
class WhisperContext : public std::enable_shared_from_this<WhisperContext> {
public:
    class AbortFlag {
    public:
        explicit AbortFlag(std::shared_ptr<AbortFlag> parent = nullptr) : parent_(std::move(parent)) {}
        // Raised when this flag or any flag up its parent chain is raised.
        bool isRaised() const;
        // Raising is final: a flag is never lowered.
        void raise();

    private:
        mutable std::mutex lock_;
        bool raised_ = false;
        std::shared_ptr<AbortFlag> parent_;
    };

    class ContextError : public std::runtime_error {
    public:
        enum class Kind { loadFailed, decodeFailed };
        static ContextError loadFailed(const std::filesystem::path& model);
        static ContextError decodeFailed(int32_t status);
        Kind kind() const { return kind_; }
        const std::filesystem::path& model() const { return model_; }
        int32_t status() const { return status_; }

    private:
        ContextError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
        Kind kind_;
        std::filesystem::path model_;
        int32_t status_ = 0;
    };

    // A decode in flight: its result, and cancellation of this decode alone.
    struct Decode {
        std::future<WhisperOutput> result;
        std::shared_ptr<AbortFlag> flag;
        void cancel() const { flag->raise(); }
    };

    // Loads the model file; throws `ContextError` (loadFailed). Slow: call it off any actor's executor.
    static std::shared_ptr<WhisperContext> load(const std::filesystem::path& model, const std::filesystem::path& vad);
    // A context over another decoder (tests use this seam).
    static std::shared_ptr<WhisperContext> make(std::unique_ptr<WhisperDecoder> decoder, const std::filesystem::path& vad);
    ~WhisperContext();

    // Queues a decode of analysis samples (16 kHz mono), of at most `maxWindows` encoder windows (0:
    // all it takes). The result throws `DecodeCancelled` when the decode was cancelled or the context
    // aborted, `ContextError` (decodeFailed) when the library failed.
    Decode decode(std::vector<float> samples, int maxWindows = 0);

    AbortFlag& flag() { return *flag_; }
    const std::string& vadModelPath() const { return vadModelPath_; }

    // All but two of the active cores, at least one.
    static int decodingThreads(int activeCores);
    // The fixed decoding parameters: beam search of 5, no carried context, language detection,
    // voice-activity filtering with the model at `vadPath`, and an abort check on `flag`.
    static inference::WhisperFullParams decodingParameters(
        int threads, const std::string& vadPath, std::shared_ptr<AbortFlag> flag);

private:
    WhisperContext(std::unique_ptr<WhisperDecoder> decoder, std::string vadPath);
    WhisperOutput run(const std::vector<float>& samples, const std::shared_ptr<AbortFlag>& flag, int maxWindows);

    std::unique_ptr<WhisperDecoder> decoder_;
    std::string vadModelPath_;
    std::shared_ptr<AbortFlag> flag_;
    std::unique_ptr<SerialExecutor> queue_;
};

} // namespace vellumo
