#pragma once

#include "transcription/WhisperModel.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vellumo {

// A developer's measure of live decoding speed: cuts one audio file into live pieces exactly
// as live transcription does and times the whisper engine on each. Nothing in the application
// starts it.
struct LiveSpeedCheck {
    struct Timing {
        double audioSeconds = 0;
        double decodeSeconds = 0;
        double realTimeFactor() const;
        bool operator==(const Timing&) const = default;
    };
    using TimingHandler = std::function<void(const Timing&)>;

    // The f16 model when `fullPrecision`, else the q5_0 one, in `modelFolder` or the
    // application's speech-model folder. Throws the engine's or the reader's error; timings
    // measured before a failure have reached `onTiming`.
    static std::vector<Timing> run(const std::filesystem::path& audio, bool fullPrecision,
                                   const std::optional<std::filesystem::path>& modelFolder, const TimingHandler& onTiming);
    // The same on a given model entry in a given folder.
    static std::vector<Timing> run(const std::filesystem::path& audio, const WhisperModel& model,
                                   const std::filesystem::path& modelFolder, const TimingHandler& onTiming);
};

} // namespace vellumo
