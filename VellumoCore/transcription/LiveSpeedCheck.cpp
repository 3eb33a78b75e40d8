/*
 * Measures decoding speed by replaying a whole file through a LivePiecePlanner in one-second steps
 * and timing a blocking engine call for each piece handed out. The engine is prepared and the
 * samples are read before the first timing starts, so neither cost shows in the figures. Audio
 * left in the planner at the end is timed as a last piece, and each timing goes to the handler as
 * soon as it is measured.
 */
#include "transcription/LiveSpeedCheck.h"

#include "audio/AudioSamples.h"
#include "foundation/Clock.h"
#include "transcription/LivePiecePlanner.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

#include <algorithm>
#include <chrono>

namespace vellumo {

// A 30 s piece decoded in 3 s gives 0.1; below 1 keeps up with live audio. The 1 ms floor keeps an
// empty piece from dividing by zero.
double LiveSpeedCheck::Timing::realTimeFactor() const { return decodeSeconds / std::max(audioSeconds, 0.001); }

std::vector<LiveSpeedCheck::Timing> LiveSpeedCheck::run(const std::filesystem::path& audio, bool fullPrecision,
                                                        const std::optional<std::filesystem::path>& modelFolder,
                                                        const TimingHandler& onTiming)
{
    const WhisperModel& model = fullPrecision ? WhisperModel::largeV3F16() : WhisperModel::largeV3Q5();
    return run(audio, model, modelFolder ? *modelFolder : speechModelsFolder(model), onTiming);
}

std::vector<LiveSpeedCheck::Timing> LiveSpeedCheck::run(const std::filesystem::path& audio, const WhisperModel& model,
                                                        const std::filesystem::path& modelFolder,
                                                        const TimingHandler& onTiming)
{
    WhisperEngine engine(model, WhisperModelCatalog(model, modelFolder));
    engine.prepare().get();
    // The engine is released on every way out; its release never fails.
    struct Release {
        WhisperEngine& engine;
        // wait() does not rethrow a stored exception, which get() would do inside a destructor.
        ~Release() { engine.release().wait(); }
    } release{engine};

    const std::vector<float> samples = AudioSamples::read(audio);
    const std::string label = audio.filename().string();
    std::vector<Timing> timings;
    auto time = [&](const LivePiece& piece) {
        const auto t1 = Clock::system().continuous();
        engine.transcribe(piece.samples, label, std::nullopt, static_cast<double>(piece.start) / 16000.0).get();
        const auto t2 = Clock::system().continuous();
        const auto start = static_cast<double>(piece.start);
        Timing timing{(start + static_cast<double>(piece.samples.size())) / 16000.0 - start / 16000.0,
                      std::chrono::duration<double>(t2 - t1).count()};
        timings.push_back(timing);
        if (onTiming) onTiming(timing);
    };

    LivePiecePlanner planner;
    constexpr std::size_t step = 16000;
    for (std::size_t begin = 0; begin < samples.size(); begin += step) {
        // The last step may be short: 40000 samples arrive as 16000, 16000 and 8000.
        planner.append(samples.data() + begin, std::min(step, samples.size() - begin));
        while (planner.hasDuePiece()) time(planner.nextPiece());
    }
    // The remainder never became due, so it is handed out by its full length.
    if (!planner.buffer.empty()) time(planner.handOut(static_cast<std::int64_t>(planner.buffer.size())));
    return timings;
}

} // namespace vellumo
