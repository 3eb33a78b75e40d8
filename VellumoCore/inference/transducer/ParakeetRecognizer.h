#pragma once

#include "inference/transducer/ParakeetModel.h"
#include "inference/transducer/TransducerDecoding.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellumo::inference {

// One decoded piece with its time in seconds from the start of the audio given to the recognizer.
struct TokenTiming {
    std::string text; // the raw piece ("▁" marks a word start); empty for control pieces
    int32_t id = 0;
    double start = 0, end = 0;
    float confidence = 0;
    bool operator==(const TokenTiming&) const = default;
};

// One word of merged pieces.
struct WordTiming {
    std::string text;
    double start = 0, end = 0;
    bool operator==(const WordTiming&) const = default;
};

// Joins pieces into words: a piece starting with "▁" or a space begins a word; others extend the
// current one. Empty, "<blank>" and "<pad>" pieces are skipped; words empty after trimming dropped.
std::vector<WordTiming> mergeTokensIntoWords(const std::vector<TokenTiming>& tokens);

// Token timings of a decode of audio starting `offsetSeconds` into the recognizer's input.
std::vector<TokenTiming> tokenTimings(const ParakeetModel& model, const std::vector<TransducerToken>& tokens,
    double offsetSeconds);

struct ParakeetBatchConfiguration {
    int64_t sampleRate = 16000;
    int64_t encoderHiddenSize = 1024;
    int chunkConcurrency = 4;
    bool streaming = true;                // split audio longer than the threshold into chunks
    int64_t streamingThreshold = 480000;  // samples
    bool melChunkContext = false;
    bool dualDecodeArbitration = false;
    bool seamGapRepair = true;
    double seamGapMinimum = 1.5;          // seconds
};

// Threads that decode chunk `index` of `total` (0: not known yet) when `workers` chunk workers
// share `threads`: each worker's share, except that the chunks of a last round smaller than the
// workers share out the threads of the workers that find no chunk left. Three chunks on two
// threads would otherwise keep one thread idle for the whole third chunk.
int parakeetChunkThreads(int threads, int workers, int64_t total, int64_t index);

// A recording the batch recognizer reads range by range, so that a long one is never held whole.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Copies samples [begin, begin + count) into `out` and returns how many there were: fewer than
    // `count` only where the recording ends. The recognizer asks from one thread at a time and in at
    // most two passes (the chunks, then the seams it decodes again); within a pass no range starts
    // before the one asked for before it.
    virtual int64_t read(int64_t begin, int64_t count, float* out) = 0;
    // The length in samples the recording is expected to have before it is read to its end (the
    // end itself is where a read comes back short). Progress and the number of chunks decoded at
    // once go by it; none when unknown.
    virtual std::optional<int64_t> expectedLength() const = 0;
};

// Samples already in memory.
class SampleSpan final : public SampleSource {
public:
    SampleSpan(const float* samples, int64_t count) : samples_(samples), count_(count) {}
    explicit SampleSpan(const std::vector<float>& samples)
        : SampleSpan(samples.data(), static_cast<int64_t>(samples.size()))
    {
    }
    int64_t read(int64_t begin, int64_t count, float* out) override;
    std::optional<int64_t> expectedLength() const override { return count_; }

private:
    const float* samples_;
    int64_t count_;
};

// Decodes a whole recording. Audio up to the streaming threshold is decoded in one pass; longer
// audio is cut into chunks of that length, each encoded with two seconds of context on both sides
// and decoded with a fresh decoder state, up to `chunkConcurrency` chunks at a time but never more
// than the threads (each chunk with its share of them). Where two chunks meet and no piece falls within `seamGapMinimum` on either
// side of the seam, the seam's neighbourhood is decoded once more and the pieces found in the gap
// are added: a word cut in two by the seam is otherwise lost. The recording is read chunk by chunk
// as the chunks start; only the chunks being decoded are in memory. When each chunk has one thread,
// the chunks of a round are encoded side by side and then greedy-decoded together on all the
// threads, one pass over the decoder's matrices a step for all of them; each emits what it would
// emit decoded alone.
class ParakeetBatchRecognizer {
public:
    struct Times {
        double features = 0, encoder = 0, decoder = 0; // seconds of thread time summed over chunks
        int chunks = 0, repairedSeams = 0;
    };

    ParakeetBatchRecognizer(std::shared_ptr<const ParakeetModel> model, ParakeetBatchConfiguration configuration,
        int threads);
    // Decodes samples [begin, end), given from `begin` on, in place of the model; times in seconds
    // from sample 0 (tests).
    using SpanDecoder = std::function<std::vector<TokenTiming>(const float* samples, int64_t begin, int64_t end)>;
    ParakeetBatchRecognizer(SpanDecoder decoder, ParakeetBatchConfiguration configuration, int threads);

    // `progress` gets fractions 0…1 as chunks finish (from any thread, one call at a time). Once
    // `abort` is set no further chunk starts and the call throws RecognitionCancelled.
    std::vector<TokenTiming> transcribe(SampleSource& source, const std::optional<std::string>& language,
        const std::function<void(double)>& progress = {}, const std::atomic<bool>* abort = nullptr);
    std::vector<TokenTiming> transcribe(const std::vector<float>& samples, const std::optional<std::string>& language,
        const std::function<void(double)>& progress = {}, const std::atomic<bool>* abort = nullptr);
    Times lastTimes() const;

    static constexpr int64_t contextSamples = 32000; // 2 s

private:
    struct Decoded {
        std::vector<TokenTiming> tokens;
        double features = 0, encoder = 0, decoder = 0;
    };
    // A chunk encoded and projected for the joint, waiting for its greedy decode.
    struct Encoded {
        std::vector<float> projected;
        int64_t frames = 0;
        double offsetSeconds = 0;
    };
    // Samples [begin, end) of the recording, given from `begin` on.
    Decoded decode(ThreadPool& pool, const float* samples, int64_t begin, int64_t end,
        const std::atomic<bool>* abort) const;
    // decode() up to the greedy decode: the features, the encoder and the joint's projection.
    Encoded encode(ThreadPool& pool, const float* samples, int64_t begin, int64_t end, const std::atomic<bool>* abort,
        Decoded& times) const;

    std::shared_ptr<const ParakeetModel> model_;
    SpanDecoder spanDecoder_;
    ParakeetBatchConfiguration configuration_;
    int threads_;
    mutable std::mutex mutex_;
    Times times_;
};

// What a sliding-window recognizer publishes after each window.
struct TranscriptionUpdate {
    std::string text;
    bool confirmed = false;
    float confidence = 0;
    double timestamp = 0; // end of the window, seconds from the start of the stream
    std::vector<int32_t> tokenIds;
    std::vector<TokenTiming> tokenTimings;
};

struct SlidingWindowConfiguration {
    double chunkSeconds = 11;
    double hypothesisChunkSeconds = 2;
    double leftContextSeconds = 2;
    double rightContextSeconds = 2;
    double minContextForConfirmation = 10;
    double confirmationThreshold = 0.85;
    std::optional<std::string> language;
};

// Decodes a stream window by window as audio arrives: each window confirms `chunkSeconds` of audio,
// encoded with the contexts on both sides, and the decoder state carries over from window to
// window. One update per window; the update stream ends after finish() or cancel().
class ParakeetSlidingWindowRecognizer {
public:
    ParakeetSlidingWindowRecognizer(
        std::shared_ptr<const ParakeetModel> model, SlidingWindowConfiguration configuration, int threads);
    ~ParakeetSlidingWindowRecognizer();
    ParakeetSlidingWindowRecognizer(const ParakeetSlidingWindowRecognizer&) = delete;
    ParakeetSlidingWindowRecognizer& operator=(const ParakeetSlidingWindowRecognizer&) = delete;

    // Blocks until the next update; none once the stream has ended.
    std::optional<TranscriptionUpdate> nextUpdate();
    // Throws std::logic_error when started twice.
    void start();
    void streamAudio(const std::vector<float>& samples);
    // Decodes what is left, publishes it and ends the stream; the confirmed text. Throws the first
    // window failure.
    std::string finish();
    void cancel();

private:
    void work();
    // Decodes the window starting at confirmed frame `first`; `last` true for the final one.
    TranscriptionUpdate decodeWindow(int64_t first, int64_t end, bool last);

    std::shared_ptr<const ParakeetModel> model_;
    SlidingWindowConfiguration configuration_;
    ThreadPool pool_;
    TransducerDecoder decoder_;
    int64_t windowFrames_, contextFrames_;
    int64_t decodedUntil_ = 0; // frame the decoder continues from
    int64_t nextWindow_ = 0;   // first frame of the next window's confirmed region

    std::mutex mutex_;
    std::condition_variable wake_, published_;
    std::vector<float> audio_;   // from sample `audioStart_`
    int64_t audioStart_ = 0;
    int64_t received_ = 0;
    bool started_ = false, finishing_ = false, cancelled_ = false, ended_ = false;
    std::deque<TranscriptionUpdate> updates_;
    std::string confirmedText_;
    std::exception_ptr failure_;
    std::atomic<bool> abort_{false};
    std::thread worker_;
};

} // namespace vellumo::inference
