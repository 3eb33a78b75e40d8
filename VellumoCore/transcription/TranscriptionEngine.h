#pragma once

#include "models/ModelState.h"
#include "transcription/TaskCancellation.h"
#include "transcription/TranscriptionResult.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class DownloadCancellation;

// A speech engine. Conformers run their operations one at a time on their own executor and hand
// results back through futures; long work (model loads, reading tracks) runs off that executor.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    // The engine name recorded in transcripts (for example "whisper-cpp-f16").
    virtual std::string name() const = 0;
    // The model identifier recorded in transcripts (for example "whisper-large-v3-f16").
    virtual std::string model() const = 0;

    std::future<void> prepare()
    {
        return prepare([](const ModelDownloadProgress&) {});
    }
    // Makes sure the model files are present (downloading them when not) and loads the model.
    virtual std::future<void> prepare(ModelProgressHandler progress) = 0;
    // Transcribes one track file; `changePoints` are times (seconds) where the track may preferably be
    // cut; `session` names the session folder in log records; `progress` receives the fraction done.
    // Segment times are seconds from the start of the track. Once `cancellation` is cancelled the
    // decode stops at its next check and the future fails with CancellationError (never a partial result).
    virtual std::future<TranscriptionResult> transcribe(const std::filesystem::path& file,
        std::vector<double> changePoints, std::optional<std::string> session, std::function<void(double)> progress,
        CancellationToken cancellation)
        = 0;
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
        std::optional<std::string> session, std::function<void(double)> progress)
    {
        return transcribe(file, std::move(changePoints), std::move(session), std::move(progress), CancellationToken{});
    }
    // Stops any decoding in progress and unloads the model.
    virtual std::future<void> release() = 0;
};

// An engine that can decode short in-memory pieces (live transcription needs it).
class PieceTranscribing : public TranscriptionEngine {
public:
    // Decodes a piece of analysis samples starting `startingAt` seconds into the track; the result's
    // times are already shifted by that start.
    virtual std::future<TranscriptionResult> transcribe(
        std::vector<float> piece, std::string label, std::optional<std::string> session, double startingAt)
        = 0;
    // What a decode of a piece's first window gave: its text, and the seconds (in the text's time
    // base) where that text ends when the window stopped before the piece's end.
    struct FirstWindow {
        TranscriptionResult result;
        std::optional<double> decodedUntil;
    };
    // The same, except that an engine that decodes in fixed windows may stop after its first one
    // and leave the rest of the piece undecoded, so the caller can hand the rest on with the audio
    // that follows rather than pay a whole window for a short tail. An engine without windows
    // decodes the whole piece.
    virtual std::future<FirstWindow> transcribeFirstWindow(
        std::vector<float> piece, std::string label, std::optional<std::string> session, double startingAt)
    {
        return std::async(std::launch::deferred,
            [whole = transcribe(std::move(piece), std::move(label), std::move(session), startingAt)]() mutable {
                return FirstWindow{whole.get(), std::nullopt};
            });
    }
    using TranscriptionEngine::transcribe;
};

// A downloadable speech or diarization model in a folder of its own.
class SpeechModelCatalog {
public:
    virtual ~SpeechModelCatalog() = default;
    virtual std::filesystem::path cacheDirectory() const = 0;
    virtual ModelState state() const = 0;
    // Fetches whatever is missing; the future fails with the first failure. Cancelling stops
    // the transfer at its next callback and keeps what arrived for the next call to resume.
    virtual std::future<void> download(ModelProgressHandler progress,
                                       std::shared_ptr<const DownloadCancellation> cancellation)
        = 0;
    std::future<void> download(ModelProgressHandler progress) { return download(std::move(progress), nullptr); }
    // Deletes the model's folder; a missing folder is no failure.
    virtual void remove() = 0;
};

} // namespace vellumo
