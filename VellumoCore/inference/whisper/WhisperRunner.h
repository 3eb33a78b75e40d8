#pragma once

#include "inference/whisper/SileroVad.h"
#include "inference/whisper/WhisperDecoding.h"
#include "inference/whisper/WhisperModel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::inference {

// Parameters of a whole-recording decode.
struct WhisperFullParams {
    enum class Strategy { greedy, beamSearch };
    Strategy strategy = Strategy::beamSearch;
    int threads = 1;
    bool noContext = true;        // each window starts from the bare prompt (earlier text is never fed back)
    std::string language = "auto"; // a short name, or "auto" to detect it on the first window
    bool detectLanguage = false;  // only detect the language, decode nothing
    bool noTimestamps = false;
    int beamSize = 5;
    int bestOf = 5;
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f; // fallback steps up to 1.0
    float logprobThreshold = -1.0f;
    float entropyThreshold = 2.4f;
    float noSpeechThreshold = 0.6f;
    bool suppressBlank = true;
    float maxInitialTimestamp = 1.0f;
    uint32_t seed = 0;
    bool vad = false;
    std::string vadModelPath;
    VadParameters vadParams;
    std::function<bool()> abortCallback; // asked between steps; true stops the decode
    // At most this many encoder windows (0: as many as the audio needs). A decode that stops early
    // says in `WhisperFullResult::decodedUntil` where its text ends, so the caller can hand the rest
    // on with the audio that follows instead of paying a whole window for a short tail.
    int maxWindows = 0;
};

struct WhisperTokenData {
    int32_t id = 0;
    float probability = 0;
};

struct WhisperFullSegment {
    int64_t t0 = 0, t1 = 0; // 10 ms units from the first sample
    std::string text;
    std::vector<WhisperTokenData> tokens;
};

// Where a run's wall time went, in seconds.
struct WhisperRunTimes {
    double voiceActivity = 0, mel = 0, encoder = 0, decoder = 0;
    int windows = 0;

    WhisperRunTimes& operator+=(const WhisperRunTimes& other)
    {
        voiceActivity += other.voiceActivity;
        mel += other.mel;
        encoder += other.encoder;
        decoder += other.decoder;
        windows += other.windows;
        return *this;
    }
    bool operator==(const WhisperRunTimes&) const = default;
};

struct WhisperFullResult {
    enum Status { ok = 0, badInput = -1, vadFailed = -2, decodeFailed = -3, aborted = -6 };
    int status = ok;
    std::vector<WhisperFullSegment> segments;
    int languageId = -1; // index into whisperLanguageNames(), -1 when none
    WhisperRunTimes times;
    // The first input sample the segments do not cover: the input's length unless `maxWindows`
    // stopped the decode before its end.
    int64_t decodedUntil = 0;
};

// The decode seam over a real model: one decoder cache per sequence, rearranged as the search
// keeps and drops sequences.
class ModelTokenScorer : public TokenScorer {
public:
    ModelTokenScorer(WhisperModel& model, ThreadPool& pool) : model_(model), pool_(pool) {}
    int32_t vocabularySize() const override { return model_.hparams().vocabularySize; }
    void begin(const std::vector<int32_t>& prompt, int sequences) override;
    void advance(const std::vector<int>& parents, const std::vector<int32_t>& tokens) override;
    const std::vector<float>& logits() const override { return logits_; }

private:
    std::unique_ptr<WhisperDecoderState> spareState();
    std::unique_ptr<WhisperDecoderState> copyOf(const WhisperDecoderState& source);

    WhisperModel& model_;
    ThreadPool& pool_;
    std::vector<std::unique_ptr<WhisperDecoderState>> states_, spare_;
    std::vector<float> logits_;
};

// Runs whisper over a whole recording: optional voice-activity filtering, 30-second windows
// (for released models), language detection, search with temperature fallback, segments.
class WhisperRunner {
public:
    explicit WhisperRunner(WhisperModel& model) : model_(model) {}
    WhisperFullResult run(const WhisperFullParams& params, const float* samples, int64_t count);

private:
    WhisperFullResult decodeAudio(const WhisperFullParams& params, ThreadPool& pool, const float* samples, int64_t count);
    WhisperModel& model_;
};

} // namespace vellumo::inference
