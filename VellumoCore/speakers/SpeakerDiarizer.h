#pragma once

#include "models/ModelState.h"
#include "speakers/DiarizationOutput.h"

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vellumo {

// Splits audio into speaker turns. Conformers do their work off the caller's thread and hand
// results back through futures; a future may end in a cancellation error.
class SpeakerDiarizer {
public:
    using ProgressHandler = std::function<void(const ModelDownloadProgress&)>;

    virtual ~SpeakerDiarizer() = default;

    // Names the diarizer in log records and "speakers.json".
    virtual std::string model() const = 0;
    // Loads the models (downloading them when needed).
    virtual std::future<void> prepare(ProgressHandler progress) = 0;
    // Times in the output are seconds from the start of the file.
    virtual std::future<DiarizationOutput> diarizeFile(const std::filesystem::path& file) = 0;
    // A piece of analysis samples (16 kHz mono); times are seconds from the piece's start.
    virtual std::future<DiarizationOutput> diarize(std::vector<float> samples) = 0;
    // Gives the models' memory back; never fails.
    virtual std::future<void> release() = 0;
};

} // namespace vellumo
