// Whisper runtime throughput on random weights with the real large-v3 and large-v3-turbo shapes.
// The model file is built in memory (never written to disk) in F16, Q8_0 or Q5_0, then one 30-second
// window is encoded and a fixed number of beam-search decoder steps are run.
//
// Before any model, the beam search and its decoding rules (everything in a step but the model)
// are timed on their own over replayed logits, in the fast form and the plain one.
// After each model's greedy step (the fastest of three rounds), the bytes that step reads
// (weights as the kernels lay them out, audio keys and values, self-attention caches) per second of step time are set beside
// the memory read rate measured before each round (the fastest); then a whole beam-5 window is
// decoded on the model with the search timed apart.
//
// usage: bench_whisper_runtime [steps=N] [threads=N] [models=large-v3,large-v3-turbo|none] [types=f16,q8_0,q5_0] [layers=N]
// Defaults: 100 decoder steps (a typical window), all available cores, both models, all three types.
// layers=N keeps only N encoder and N decoder layers, for quick profiling runs; the per-window
// figures are then scaled back up to the full depth.
#include "BenchClock.h"
#include "BenchReadRate.h"
#include "RandomWhisperModel.h"
#include "inference/formats/GgmlFile.h"
#include "inference/kernels/products/MatrixProducts.h"
#include "inference/whisper/WhisperDecoding.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperRunner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace vellumo::inference;
using vellumo::bench::buildModel;
using vellumo::bench::mix;
using vellumo::bench::searchStep;

using vellumo::bench::cpuSeconds;
using vellumo::bench::memoryReadRate;
using vellumo::bench::now;

namespace {

struct Shape {
    std::string name;
    int audioLayers, textLayers;
};

// A plain encoder-sized product split over the pool: the rate to measure against, per second of
// wall time and per second of processor time.
struct Rate {
    double wall = 0, cpu = 0;
};

Rate sgemmRate(ThreadPool& pool)
{
    const int m = 1500, n = 5120, k = 1280;
    std::vector<float> a(static_cast<size_t>(m) * k, 0.01f), b(static_cast<size_t>(n) * k, 0.02f), c(static_cast<size_t>(m) * n);
    auto product = [&] { gemm(pool, true, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n); };
    product(); // warm up
    const int reps = 5;
    const double t0 = now(), c0 = cpuSeconds();
    for (int i = 0; i < reps; ++i)
        product();
    const double flops = 2.0 * m * n * k * reps;
    return {flops / (now() - t0) / 1e9, flops / (cpuSeconds() - c0) / 1e9};
}

double encoderFlops(const WhisperHyperParameters& hp, int audioLayers, int textLayers)
{
    const double T = hp.audioContext, d = hp.audioState;
    double f = 2.0 * (2 * T) * (3.0 * hp.melBins) * d + 2.0 * T * 3 * d * d;
    f += audioLayers * (4 * 2.0 * T * d * d + 2 * 2.0 * T * T * d + 2 * 2.0 * T * d * 4 * d);
    f += textLayers * 2 * 2.0 * T * d * d; // cross-attention keys and values
    return f;
}

// The limit a step of the search and its rules is held to, beside a 10 ms model step.
constexpr double kSearchStepLimitMs = 0.5;
// The share of the memory read rate a greedy step is aimed at.
constexpr double kGreedyBandwidthAim = 0.85;

// Logits replayed from memory for a search of `width` sequences: every step writes fresh rows
// of noise (σ = 2) with one likely token per row: a text token inside a segment, a timestamp
// opening the window, and every 16 steps one timestamp twice, closing a segment and opening the
// next. The time spent writing rows is kept apart, so the rest of a window is the search's.
class ReplayScorer : public TokenScorer {
public:
    ReplayScorer(const WhisperVocabulary& v, int width) : v_(v), width_(width)
    {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        for (auto& set : noise_) {
            set.resize(static_cast<size_t>(width) * static_cast<size_t>(v.size()));
            for (auto& x : set)
                x = noise(random);
        }
    }
    int32_t vocabularySize() const override { return v_.size(); }
    void begin(const std::vector<int32_t>&, int sequences) override
    {
        const double t0 = now();
        step_ = 0;
        fill(sequences);
        writing += now() - t0;
    }
    void advance(const std::vector<int>& parents, const std::vector<int32_t>&) override
    {
        const double t0 = now();
        ++step_;
        ++steps;
        fill(static_cast<int>(parents.size()));
        writing += now() - t0;
    }
    const std::vector<float>& logits() const override { return logits_; }

    double writing = 0; // seconds spent writing rows
    int steps = 0;

private:
    void fill(int sequences)
    {
        const auto n = static_cast<size_t>(v_.size());
        const auto& set = noise_[static_cast<size_t>(step_) % noise_.size()];
        logits_.assign(set.begin(), set.begin() + static_cast<long>(n) * sequences);
        const int phase = step_ % 16;
        int32_t likely = static_cast<int32_t>(mix(static_cast<uint64_t>(step_)) % static_cast<uint64_t>(v_.eot));
        if (step_ == 0)
            likely = v_.timestampBegin;
        else if (phase >= 14)
            likely = v_.timestampBegin + 10 * (step_ / 16 + 1);
        for (int b = 0; b < sequences; ++b)
            logits_[static_cast<size_t>(b) * n + static_cast<size_t>(likely)] += 15.0f + 0.1f * static_cast<float>(b);
    }

    const WhisperVocabulary& v_;
    int width_;
    int step_ = 0;
    std::array<std::vector<float>, 7> noise_;
    std::vector<float> logits_;
};

// A model's scorer with the time spent in it kept apart from the search around it.
class TimedScorer : public TokenScorer {
public:
    explicit TimedScorer(TokenScorer& inner) : inner_(inner) {}
    int32_t vocabularySize() const override { return inner_.vocabularySize(); }
    void begin(const std::vector<int32_t>& prompt, int sequences) override
    {
        const double t0 = now();
        inner_.begin(prompt, sequences);
        inside += now() - t0;
    }
    void advance(const std::vector<int>& parents, const std::vector<int32_t>& tokens) override
    {
        const double t0 = now();
        inner_.advance(parents, tokens);
        inside += now() - t0;
        ++steps;
    }
    const std::vector<float>& logits() const override { return inner_.logits(); }

    double inside = 0;
    int steps = 0;

private:
    TokenScorer& inner_;
};

struct SearchTiming {
    double msPerStep = 0;
    int steps = 0;
    std::vector<int32_t> tokens;
    int timestamps = 0; // among the tokens
};

// One window of beam search (or greedy, beam 1) over replayed logits; the time per step without
// the replay's own writing.
SearchTiming timeSearch(const WhisperVocabulary& v, int beam, int steps, bool plain)
{
    ReplayScorer scorer(v, beam);
    WindowDecodeParams params;
    params.beamSearch = beam > 1;
    params.beamSize = beam;
    params.maxTokens = steps + 1;
    params.rules.blankToken = 220;
    std::mt19937 rng(1);
    const std::vector<int32_t> prompt{v.sot, v.languageToken(0), v.transcribe};
    const double t0 = now();
    const auto decoded = plain ? decodeWindowPlain(scorer, v, prompt, params, {}, rng)
                               : decodeWindow(scorer, v, prompt, params, {}, rng);
    const double total = now() - t0;
    const auto stamps = std::count_if(decoded.tokens.begin(), decoded.tokens.end(), [&](int32_t t) { return v.isTimestamp(t); });
    return {(total - scorer.writing) * 1000 / std::max(1, scorer.steps + 1), scorer.steps + 1, decoded.tokens,
        static_cast<int>(stamps)};
}

void searchBench(int steps)
{
    std::vector<std::string> text;
    for (int i = 0; i < 50257; ++i)
        text.push_back(fmt::format(" t{}", i));
    const auto v = WhisperVocabulary::make(text, 51866, 1501);
    for (const int beam : {5, 1}) {
        // Alternating, best of five each: the machine is shared.
        double fast = 1e9, plain = 1e9;
        int fastSteps = 0, stamps = 0, length = 0;
        bool same = true;
        for (int round = 0; round < 5; ++round) {
            const auto f = timeSearch(v, beam, steps, false);
            const auto p = timeSearch(v, beam, steps, true);
            fast = std::min(fast, f.msPerStep);
            plain = std::min(plain, p.msPerStep);
            fastSteps = f.steps;
            stamps = f.timestamps;
            length = static_cast<int>(f.tokens.size());
            same = same && f.tokens == p.tokens;
        }
        std::printf("search and decoding rules, %s over %d replayed steps of %d logits: %.3f ms/step (limit %.1f ms: %s); "
                    "plain form %.3f ms/step (%.1fx); same tokens: %s (%d, %d of them timestamps)\n",
            beam > 1 ? "beam 5" : "greedy", fastSteps, v.size(), fast, kSearchStepLimitMs,
            fast <= kSearchStepLimitMs ? "met" : "missed", plain, plain / fast, same ? "yes" : "NO", length, stamps);
    }
    std::fflush(stdout);
}

// Bytes of weights a decoder step reads: every decoder tensor but the cross-attention keys and
// values (read once per window) and the positional embedding (one row per token).
double decoderStepWeightBytes(const WhisperModel& model)
{
    double bytes = 0;
    for (const auto& [name, tensor] : model.file().tensors.all()) {
        if (name.rfind("decoder.", 0) != 0 || name.find("cross_attn.key") != std::string::npos
            || name.find("cross_attn.value") != std::string::npos || name == "decoder.positional_embedding")
            continue;
        // Quantised matrices are read in the integer kernels' layout: a byte a value and a float
        // scale a block of 32.
        const bool quantised = tensor.type == DType::Q5_0 || tensor.type == DType::Q8_0;
        bytes += quantised ? static_cast<double>(tensor.elements()) * (1.0 + 4.0 / 32) : static_cast<double>(tensor.bytes());
    }
    return bytes;
}

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    int steps = 100, threads = ThreadPool::availableCores(), layers = 0;
    std::vector<std::string> models{"large-v3", "large-v3-turbo"}, types{"f16", "q8_0", "q5_0"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "steps")
            steps = std::atoi(value.c_str());
        else if (key == "threads")
            threads = std::max(1, std::atoi(value.c_str()));
        else if (key == "models")
            models = split(value);
        else if (key == "types")
            types = split(value);
        else if (key == "layers")
            layers = std::max(0, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [steps=N] [threads=N] [models=a,b] [types=f16,q8_0,q5_0] [layers=N]\n", argv[0]);
            return 2;
        }
    }
    steps = std::clamp(steps, 0, 440); // the text context holds 448 tokens, the prompt included
    ThreadPool pool(threads);
    std::printf("threads %d, decoder steps %d with 5 beams\n", threads, steps);
    const Rate first = sgemmRate(pool);
    std::printf("plain sgemm 1500x5120x1280 on %d pool threads: %.1f GFLOP/s, %.1f GFLOP per processor second\n",
        threads, first.wall, first.cpu);

    searchBench(steps);

    for (const auto& modelName : models) {
        if (modelName == "none")
            continue;
        for (const auto& typeName : types) {
            WhisperHyperParameters hp;
            hp.vocabularySize = 51866;
            hp.audioContext = 1500;
            hp.audioState = 1280;
            hp.audioHeads = 20;
            const int fullAudioLayers = 32, fullTextLayers = modelName == "large-v3-turbo" ? 4 : 32;
            hp.audioLayers = layers > 0 ? std::min(layers, fullAudioLayers) : fullAudioLayers;
            hp.textContext = 448;
            hp.textState = 1280;
            hp.textHeads = 20;
            hp.textLayers = layers > 0 ? std::min(layers, fullTextLayers) : fullTextLayers;
            hp.melBins = 128;
            const DType type = typeName == "q5_0" ? DType::Q5_0 : typeName == "q8_0" ? DType::Q8_0 : DType::F16;
            hp.fileType = type == DType::Q5_0 ? 8 : type == DType::Q8_0 ? 7 : 1;

            const double b0 = now();
            auto bytes = buildModel(pool, hp, type);
            const double fileBytes = static_cast<double>(bytes.size());
            WhisperModel model(WhisperModelFile::parse(ModelBytes::adopt(std::move(bytes))));
            const double built = now() - b0;

            std::vector<float> audio(30 * 16000);
            for (size_t i = 0; i < audio.size(); ++i)
                audio[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f) + 0.01f * static_cast<float>(mix(i) % 1000) / 1000.0f;
            const double m0 = now();
            const auto mel = logMelSpectrogram(pool, audio.data(), static_cast<int64_t>(audio.size()), model.file());
            const double melSeconds = now() - m0;

            // The first window also pays for allocating the runtime's buffers; an hour of audio is
            // made of later ones, so the figures are taken from the second.
            model.encode(pool, mel, 0);
            // The machine is shared: measure the plain product rate right around the encoder.
            const Rate blasBefore = sgemmRate(pool);
            const double e0 = now(), ec0 = cpuSeconds();
            model.encode(pool, mel, 0);
            const double encodeSeconds = now() - e0, encodeCpu = cpuSeconds() - ec0;
            const Rate blasAfter = sgemmRate(pool);
            const double blasHere = (blasBefore.wall + blasAfter.wall) / 2, blasCpu = (blasBefore.cpu + blasAfter.cpu) / 2;

            ModelTokenScorer scorer(model, pool);
            const auto& v = model.vocabulary();
            // As with the encoder, the caches of later windows are already there.
            scorer.begin({v.sot, v.languageToken(0), v.transcribe}, 5);
            for (int s = 0; s < steps; ++s)
                scorer.advance({0, 1, 2, 3, 4}, {220, 220, 220, 220, 220});
            const double p0 = now();
            scorer.begin({v.sot, v.languageToken(0), v.transcribe}, 5);
            const double promptSeconds = now() - p0;
            const double d0 = now(), dc0 = cpuSeconds();
            double forkSeconds = 0, keepSeconds = 0; // steps whose beams fork, and the others
            int forks = 0;
            for (int s = 0; s < steps; ++s) {
                const auto step = searchStep(s, 0);
                const double s0 = now();
                scorer.advance(step.parents, step.tokens);
                (s % 3 == 1 ? forkSeconds : keepSeconds) += now() - s0;
                forks += s % 3 == 1;
            }
            const double stepSeconds = (now() - d0) / std::max(1, steps);
            const double stepCpu = (cpuSeconds() - dc0) / std::max(1, steps);

            // What a greedy step reads: the decoder's weights, the audio's keys and values, and the
            // self-attention cache (floats, keys and values per layer) at the steps' mean length.
            const double weightBytes = decoderStepWeightBytes(model);
            const double cacheBytes = static_cast<double>(hp.textLayers) * 2 * hp.textState * sizeof(float) * (3 + steps / 2.0);
            const double stepBytes = weightBytes + static_cast<double>(model.crossMemoryBytes()) + cacheBytes;
            // Greedy decoding: one sequence, as without beam search or on the live drafts. The
            // machine is shared: the read rate is measured right before each of three rounds of
            // steps, and the fastest round is set beside the fastest read rate.
            double greedySeconds = 1e9, greedyCpu = 0, readRate = 0;
            for (int round = 0; round < 3; ++round) {
                readRate = std::max(readRate, memoryReadRate(pool, std::max<size_t>(512u << 20, static_cast<size_t>(stepBytes))));
                scorer.begin({v.sot, v.languageToken(0), v.transcribe}, 1);
                const double g0 = now(), gc0 = cpuSeconds();
                for (int s = 0; s < steps; ++s)
                    scorer.advance({0}, {static_cast<int32_t>(mix(static_cast<uint64_t>(s)) % 50000)});
                const double seconds = (now() - g0) / std::max(1, steps);
                if (seconds < greedySeconds) {
                    greedySeconds = seconds;
                    greedyCpu = (cpuSeconds() - gc0) / std::max(1, steps);
                }
            }

            // A whole window of beam search on the model, the search timed apart from the model.
            double searchMs = 0, modelMs = 0;
            int searchSteps = 0;
            {
                TimedScorer timed(scorer);
                WindowDecodeParams params;
                params.maxTokens = steps;
                params.rules.blankToken = 220;
                std::mt19937 rng(1);
                const double w0 = now();
                decodeWindow(timed, v, {v.sot, v.languageToken(0), v.transcribe}, params, {}, rng);
                const double total = now() - w0;
                searchSteps = timed.steps + 1;
                searchMs = (total - timed.inside) * 1000 / searchSteps;
                modelMs = timed.inside * 1000 / searchSteps;
            }

            // With fewer layers, scale the encoder and decoder times up to the full depth.
            const double encoderScale = encoderFlops(hp, fullAudioLayers, fullTextLayers) / encoderFlops(hp, hp.audioLayers, hp.textLayers);
            const double stepScale = static_cast<double>(fullTextLayers) / hp.textLayers;
            const double window = melSeconds + encodeSeconds * encoderScale + (promptSeconds + stepSeconds * steps) * stepScale;
            const double rate = encoderFlops(hp, hp.audioLayers, hp.textLayers) / encodeSeconds / 1e9;
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            double load[3] = {0, 0, 0};
            getloadavg(load, 3);
            std::printf("\n%s %s%s: file %.2f GB built in %.1f s; load average %.1f\n", modelName.c_str(), typeName.c_str(),
                layers > 0 ? fmt::format(" ({} encoder, {} decoder layers)", hp.audioLayers, hp.textLayers).c_str() : "",
                fileBytes / 1e9, built, load[0]);
            std::printf("  mel %.3f s, encoder %.2f s (%.1f GFLOP/s = %.0f%% of sgemm at %.1f GFLOP/s), prompt %.3f s, "
                        "decoder %.1f ms/step\n",
                melSeconds, encodeSeconds, rate, 100.0 * rate / blasHere, blasHere, promptSeconds, stepSeconds * 1000);
            std::printf("  greedy decoder %.2f ms/step (processor %.2f ms), beam-5 decoder %.2f ms/step (processor %.2f ms)%s\n",
                greedySeconds * 1000 * stepScale, greedyCpu * 1000 * stepScale, stepSeconds * 1000 * stepScale,
                stepCpu * 1000 * stepScale, layers > 0 ? ", scaled to full depth" : "");
            std::printf("  greedy step reads %.0f MB (weights %.0f, audio keys and values %.0f, self-attention %.1f): "
                        "%.1f GB/s = %.0f%% of the %.1f GB/s memory read rate on %d threads (aim %.0f%%: %s)\n",
                stepBytes / 1e6, weightBytes / 1e6, static_cast<double>(model.crossMemoryBytes()) / 1e6, cacheBytes / 1e6,
                stepBytes / greedySeconds / 1e9, 100.0 * stepBytes / greedySeconds / readRate, readRate / 1e9, threads,
                100.0 * kGreedyBandwidthAim, stepBytes / greedySeconds >= kGreedyBandwidthAim * readRate ? "met" : "missed");
            std::printf("  beam-5 steps where one beam's cache is copied for a second child: %.2f ms, others %.2f ms\n",
                forkSeconds * 1000 / std::max(1, forks), keepSeconds * 1000 / std::max(1, steps - forks));
            std::printf("  beam-5 window on the model (%d steps): model %.2f ms/step, search and decoding rules %.3f ms/step "
                        "(limit %.1f ms: %s)%s\n",
                searchSteps, modelMs, searchMs, kSearchStepLimitMs, searchMs <= kSearchStepLimitMs ? "met" : "missed",
                layers > 0 ? " at the reduced depth" : "");
            std::printf("  per 30 s window (%d steps%s): %.2f s, real-time factor %.3f, one hour of audio: %.1f min\n", steps,
                layers > 0 ? ", scaled to full depth" : "", window, window / 30.0, window * 120 / 60);
            const double cpuWindow = encodeCpu * encoderScale + stepCpu * steps * stepScale;
            const double cpuRate = encoderFlops(hp, hp.audioLayers, hp.textLayers) / encodeCpu / 1e9;
            std::printf("  per processor second: encoder %.1f GFLOP, sgemm %.1f GFLOP (%.0f%%)\n", cpuRate, blasCpu,
                100.0 * cpuRate / blasCpu);
            std::printf("  processor time: encoder %.2f s, decoder %.1f ms/step; per window %.1f s, i.e. %.2f s on %d "
                        "otherwise idle cores (%.1f min per hour of audio)\n",
                encodeCpu, stepCpu * 1000, cpuWindow, cpuWindow / threads, threads, cpuWindow / threads * 120 / 60);
            std::printf("  peak memory so far: %.2f GB\n", static_cast<double>(usage.ru_maxrss) / 1e6);
            std::fflush(stdout);
        }
    }
    return 0;
}
