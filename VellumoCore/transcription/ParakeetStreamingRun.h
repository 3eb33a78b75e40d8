#pragma once

#include "audio/ResampledReader.h"
#include "inference/transducer/ParakeetRecognizer.h"
#include "transcription/TaskCancellation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the transducer is told about a track's origin.
enum class ParakeetAudioSource { microphone, system };

// What a decoder of the transducer engine returns.
struct ParakeetDecodeOutput {
    std::vector<inference::TokenTiming> tokens; // in decoding order
    int updateCount = 0;                         // sliding-window updates; 0 from the batch decoder
    int updatesMissingTimings = 0;               // updates with token ids but no timings
};

// The operations a sliding-window run drives, in the order it uses them.
class StreamingRecognizer {
public:
    virtual ~StreamingRecognizer() = default;
    // Blocks for the next update; none once the stream has ended (after finish or cancel).
    virtual std::optional<inference::TranscriptionUpdate> nextUpdate() = 0;
    virtual void start(ParakeetAudioSource source) = 0;
    virtual void streamAudio(const std::vector<float>& samples) = 0;
    // Decodes the remaining audio and publishes it before the stream ends; throws when windows failed.
    virtual std::string finish() = 0;
    virtual void cancel() = 0;
};

// Gathers the token timings of a recognizer's updates. Thread-safe.
class TokenCollector {
public:
    explicit TokenCollector(std::function<void(int)> onUpdate = {}) : onUpdate_(std::move(onUpdate)) {}
    // Reads updates until the stream ends.
    void consume(StreamingRecognizer& recognizer);
    int updateCount() const;
    ParakeetDecodeOutput output() const;

private:
    mutable std::mutex mutex_;
    std::vector<inference::TokenTiming> tokens_;
    int updateCount_ = 0;
    int updatesMissingTimings_ = 0;
    std::function<void(int)> onUpdate_;
};

// Feeds a file to a recognizer one second at a time without running more than a budget ahead of
// what the recognizer has reported.
struct AudioFileFeeder {
    using Wait = std::function<void(const TokenCollector&, int seen, std::chrono::milliseconds timeout)>;
    double leadBudgetSeconds = 60;
    std::chrono::milliseconds progressTimeout{30000};
    Wait waitForProgress = pollForProgress;

    // Sleeps in steps of 50 ms until the collector has seen more than `seen` updates or the timeout passed.
    static void pollForProgress(const TokenCollector& collector, int seen, std::chrono::milliseconds timeout);
};

// One sliding-window decode of a file (or a span of it).
struct StreamingRun {
    static constexpr double secondsPerUpdate = 11; // every update counts as one window of audio
    static constexpr std::size_t bufferFrames = 16000;

    AudioFileFeeder feeder;

    // Errors of start, reading or finish (and cancellation) cancel the recognizer, wait for the
    // collector and propagate.
    ParakeetDecodeOutput run(StreamingRecognizer& recognizer, TokenCollector& collector,
        const std::filesystem::path& file, std::optional<ResampledReader::Span> span, ParakeetAudioSource source,
        const CancellationToken& cancellation = {}) const;
};

// The runtime's sliding-window recognizer behind the run's interface.
class ParakeetStreamingRecognizer : public StreamingRecognizer {
public:
    ParakeetStreamingRecognizer(std::shared_ptr<const inference::ParakeetModel> model,
        inference::SlidingWindowConfiguration configuration, int threads)
        : recognizer_(std::move(model), std::move(configuration), threads)
    {
    }
    std::optional<inference::TranscriptionUpdate> nextUpdate() override { return recognizer_.nextUpdate(); }
    void start(ParakeetAudioSource) override { recognizer_.start(); }
    void streamAudio(const std::vector<float>& samples) override { recognizer_.streamAudio(samples); }
    std::string finish() override { return recognizer_.finish(); }
    void cancel() override { recognizer_.cancel(); }

private:
    inference::ParakeetSlidingWindowRecognizer recognizer_;
};

} // namespace vellumo
