// Live transcription during a recording: what each piece costs the whisper piece engine and how long
// after its audio ends its text is published. Audio arrives in real time (simulated: the clock moves
// by one-second ticks, and by the decode's own wall time while a piece is decoded, as the live
// transcriber's ticks wait for its engine); the piece planner cuts pieces of about 30 s at quiet
// points once 35 s are buffered; each piece is decoded the way the runner decodes it, on a random-weight
// model of the large-v3-turbo shape: the piece's log-mel spectrogram, then per 30-s window the
// encoder, the prompt and a fixed number of beam-5 decoder steps (a random model's own token
// stream would run to the window's limit, with temperature fallbacks, unlike speech). The
// voice-activity pass is left out. As the live transcriber does while recording, a piece longer
// than a window is decoded for one window and the rest leads the next piece; a random model's
// text has no segment ends, so the window is taken to cover its whole 30 s (speech ends its last
// whole segment a little earlier, carrying a little more).
//
// Per piece: latency from the last sample its text covers to the text = the wait until the piece is
// due and the next tick (the planner's look-ahead) + the decode's wall time; and the processor time.
// Beside the latency stands its limit: every piece waits for its cut and then runs at least one
// encoder window, whose products take a known number of multiply-adds; at the single-precision peak
// the same threads reach in the same run (both types' products run in floats), no piece's latency
// can be below its wait plus that time, so neither can the median.
//
// usage: bench_live_transcription [minutes=10] [threads=N] [types=f16,q5_0] [steps=100] [layers=N] [carry=1]
// Defaults: ten minutes, all cores but two (the live decoding threads), both types, 100 steps per
// 30-s window, full depth. layers=N keeps N encoder layers (quick runs; figures not scaled).
// carry=0 decodes every piece whole, as at the end of a recording, for comparison.
// The transducer is not measured: the live transcriber takes a piece engine, and the transducer's
// engine transcribes whole tracks only.
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperRunner.h"
#include "transcription/LivePiecePlanner.h"
#include "transcription/WhisperContext.h"
#include "BenchArguments.h"
#include "BenchClock.h"
#include "BenchPeakRate.h"
#include "RandomWhisperModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <vector>

using namespace vellumo::inference;
using vellumo::LivePiece;
using vellumo::LivePiecePlanner;
using vellumo::WhisperContext;
using vellumo::bench::BenchArguments;
using vellumo::bench::buildModel;
using vellumo::bench::largeV3Shape;
using vellumo::bench::cpuSeconds;
using vellumo::bench::mix;
using vellumo::bench::searchStep;
using vellumo::bench::now;

namespace {

constexpr int64_t kRate = 16000;

// Syllable-rate bursts of a few tones over a little noise, with a pause of about a second every
// eight or so: enough quiet points for the planner to cut at.
float speechLike(int64_t i)
{
    const double t = static_cast<double>(i) / kRate;
    const double envelope = std::max(0.0, std::sin(2 * M_PI * 3.1 * t)) * (std::fmod(t, 8.3) < 7.2 ? 1.0 : 0.0);
    return static_cast<float>(envelope * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 660 * t))
        + 0.005 * (static_cast<double>(mix(static_cast<uint64_t>(i)) % 2001) / 1000.0 - 1.0));
}

struct Decoded {
    double wall = 0, processor = 0;
    int windows = 0;
    int64_t covered = 0; // samples the windows decoded
};

// One piece as the runner decodes it: mel once, then window by window (at most `maxWindows`, 0:
// all) the encoder, the prompt and `steps` beam-5 steps (in proportion for a last short window).
Decoded decodePiece(ThreadPool& pool, WhisperModel& model, ModelTokenScorer& scorer, const LivePiece& piece, int steps,
    int maxWindows = 0)
{
    const double w0 = now(), c0 = cpuSeconds();
    const auto mel = logMelSpectrogram(pool, piece.samples.data(), static_cast<int64_t>(piece.samples.size()), model.file());
    const auto& v = model.vocabulary();
    Decoded out;
    // Windows cover the piece's own frames; the spectrogram's padding is no window of its own.
    const auto frames = static_cast<int64_t>(piece.samples.size()) / 160;
    int64_t seek = 0;
    for (; seek < frames && (maxWindows <= 0 || out.windows < maxWindows); seek += model.windowFrames()) {
        model.encode(pool, mel, seek);
        scorer.begin({v.sot, v.languageToken(0), v.transcribe}, 5);
        const double share = std::min(1.0, static_cast<double>(frames - seek) / static_cast<double>(model.windowFrames()));
        const int windowSteps = std::max(1, static_cast<int>(std::lround(steps * share)));
        for (int s = 0; s < windowSteps; ++s) {
            const auto step = searchStep(s, static_cast<uint64_t>(seek * 7));
            scorer.advance(step.parents, step.tokens);
        }
        ++out.windows;
    }
    out.covered = std::min(static_cast<int64_t>(piece.samples.size()), seek * 160);
    out.wall = now() - w0;
    out.processor = cpuSeconds() - c0;
    return out;
}

// The products of one 30-s encoder window: the two convolutions of the front (the first over twice
// the window's positions), each layer's attention and feed-forward matrices (4 + 2·4 times the
// width squared a position) and its scores and weighted values. Norms, softmax and GELU are left
// out, so this is a lower bound.
double encoderWindowMultiplyAdds(const WhisperHyperParameters& hp)
{
    const double positions = hp.audioContext, width = hp.audioState;
    const double front = hp.melBins * 3.0 * width * 2 * positions + width * 3.0 * width * positions;
    const double layer = positions * 12 * width * width + 2 * positions * positions * width;
    return front + hp.audioLayers * layer;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)))];
}

} // namespace

int main(int argc, char** argv)
{
    BenchArguments args;
    if (!args.parse(argc, argv, {"minutes", "threads", "types", "steps", "layers", "carry"},
            "[minutes=10] [threads=N] [types=f16,q5_0] [steps=100] [layers=N] [carry=1]"))
        return 2;
    const bool carry = args.number("carry", 1, 0) != 0;
    const double minutes = args.real("minutes", 10, 1);
    const int threads = args.number("threads", WhisperContext::decodingThreads(ThreadPool::availableCores()));
    const int steps = std::min(220, args.number("steps", 100));
    const int layers = std::min(32, args.number("layers", 0, 0));
    const auto types = args.list("types", {"f16", "q5_0"});
    ThreadPool pool(threads);
    const auto total = static_cast<int64_t>(minutes * 60 * kRate);
    std::printf("recording %.1f min, %d decoding threads, %d beam-5 steps per 30-s window%s; %s\n", minutes, threads, steps,
        layers > 0 ? fmt::format(", {} encoder layers", layers).c_str() : "",
        carry ? "a piece's audio past its first window leads the next piece" : "every piece decoded whole");
    for (const auto& typeName : types) {
        WhisperHyperParameters hp = largeV3Shape(layers > 0 ? layers : 32, 4);
        const DType type = typeName == "q5_0" ? DType::Q5_0 : DType::F16;
        hp.fileType = type == DType::Q5_0 ? 8 : 1;
        WhisperModel model(WhisperModelFile::parse(ModelBytes::adopt(buildModel(pool, hp, type))));
        ModelTokenScorer scorer(model, pool);
        // The engine is loaded before a recording starts: its buffers are made by a first piece.
        {
            LivePiece warm;
            for (int64_t i = 0; i < 30 * kRate; ++i)
                warm.samples.push_back(speechLike(i));
            decodePiece(pool, model, scorer, warm, steps);
        }

        LivePiecePlanner planner;
        int64_t received = 0;     // samples recorded so far (the clock)
        double lagging = 0;       // decode time not yet covered by whole seconds of audio
        std::vector<double> latencies, waits, walls;
        double processor = 0, pieceAudio = 0;
        int windows = 0;
        std::printf("\n%s: piece  start s  length s  wait s  decode s  latency s  processor s  windows  carried s\n",
            typeName.c_str());
        auto record = [&](int64_t samples) {
            std::vector<float> chunk(static_cast<size_t>(samples));
            for (int64_t i = 0; i < samples; ++i)
                chunk[static_cast<size_t>(i)] = speechLike(received + i);
            planner.append(chunk);
            received += samples;
        };
        while (received < total) {
            record(std::min<int64_t>(kRate, total - received)); // one tick's second
            while (planner.hasDuePiece()) {
                const LivePiece piece = planner.nextPiece();
                const auto length = static_cast<int64_t>(piece.samples.size());
                const Decoded decoded = decodePiece(pool, model, scorer, piece, steps, carry ? 1 : 0);
                // What the window did not reach leads the next piece.
                const int64_t carried = length - decoded.covered;
                // The last sample the text covers arrived this long before the decode started (the
                // ticks drain the feed once a second).
                const double wait = static_cast<double>(received - (piece.start + decoded.covered)) / kRate;
                if (carried > 0)
                    planner.takeBack(piece, carried);
                latencies.push_back(wait + decoded.wall);
                waits.push_back(wait);
                walls.push_back(decoded.wall);
                processor += decoded.processor;
                windows += decoded.windows;
                pieceAudio += static_cast<double>(decoded.covered) / kRate;
                std::printf("%s: %5zu  %7.1f  %8.1f  %6.1f  %8.2f  %9.2f  %11.2f  %7d  %9.1f\n", typeName.c_str(),
                    latencies.size(), static_cast<double>(piece.start) / kRate, static_cast<double>(length) / kRate, wait,
                    decoded.wall, wait + decoded.wall, decoded.processor, decoded.windows,
                    static_cast<double>(carried) / kRate);
                // The recording went on while the piece was decoded.
                lagging += decoded.wall;
                const auto seconds = static_cast<int64_t>(lagging);
                lagging -= static_cast<double>(seconds);
                if (seconds > 0 && received < total)
                    record(std::min(seconds * kRate, total - received));
            }
        }
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf("%s: %zu pieces, %d encoder windows, over %.0f s of audio (%.0f s left for the transcription after "
                    "stop); load average %.1f\n",
            typeName.c_str(), latencies.size(), windows, pieceAudio, static_cast<double>(total) / kRate - pieceAudio, load[0]);
        std::printf("%s:   latency from the last sample a piece's text covers to the text: median %.1f s, 90th percentile %.1f s, "
                    "largest %.1f s (of which waiting for the cut: median %.1f s)\n",
            typeName.c_str(), percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 1.0),
            percentile(waits, 0.5));
        std::printf("%s:   decode wall time per piece: median %.2f s, largest %.2f s; processor time %.3f s per second "
                    "of audio (%.1f %% of %d threads)\n",
            typeName.c_str(), percentile(walls, 0.5), percentile(walls, 1.0), processor / std::max(1.0, pieceAudio),
            100.0 * processor / std::max(1.0, pieceAudio) / threads, threads);
        const vellumo::bench::PeakRate peak = vellumo::bench::measurePeakRate(pool);
        if (peak.floatMultiplyAdds > 0) {
            const double work = encoderWindowMultiplyAdds(hp);
            const double window = work / (peak.floatMultiplyAdds * threads);
            std::printf("%s:   limit: an encoder window's products take %.2f T multiply-adds; at the single-precision peak of "
                        "a core measured now (%.1f G a second, %s) at least %.2f s on %d threads, so the median latency "
                        "is at least %.1f s (the median wait for the cut plus one window)\n",
                typeName.c_str(), work / 1e12, peak.floatMultiplyAdds / 1e9, peak.floatInstruction, window, threads,
                percentile(waits, 0.5) + window);
        }
        std::fflush(stdout);
    }
    return 0;
}
