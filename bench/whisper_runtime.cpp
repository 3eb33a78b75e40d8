// Whisper runtime throughput on random weights with the real large-v3 and large-v3-turbo shapes.
// The model file is built in memory (never written to disk) in F16 or Q5_0, then one 30-second
// window is encoded and a fixed number of beam-search decoder steps are run.
//
// usage: bench_whisper_runtime [steps=N] [threads=N] [models=large-v3,large-v3-turbo] [types=f16,q5_0] [layers=N]
// Defaults: 100 decoder steps (a typical window), all available cores, both models, both types.
// layers=N keeps only N encoder and N decoder layers, for quick profiling runs; the per-window
// figures are then scaled back up to the full depth.
#include "inference/formats/GgmlFile.h"
#include "inference/kernels/Ops.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperRunner.h"
#include "BenchClock.h"
#include "RandomWhisperModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace vellumo::inference;
using vellumo::bench::buildModel;
using vellumo::bench::mix;

using vellumo::bench::cpuSeconds;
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
    std::vector<std::string> models{"large-v3", "large-v3-turbo"}, types{"f16", "q5_0"};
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
            std::fprintf(stderr, "usage: %s [steps=N] [threads=N] [models=a,b] [types=f16,q5_0] [layers=N]\n", argv[0]);
            return 2;
        }
    }
    steps = std::clamp(steps, 0, 440); // the text context holds 448 tokens, the prompt included
    ThreadPool pool(threads);
    std::printf("threads %d, decoder steps %d with 5 beams\n", threads, steps);
    const Rate first = sgemmRate(pool);
    std::printf("plain sgemm 1500x5120x1280 on %d pool threads: %.1f GFLOP/s, %.1f GFLOP per processor second\n",
        threads, first.wall, first.cpu);

    for (const auto& modelName : models) {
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
            const DType type = typeName == "q5_0" ? DType::Q5_0 : DType::F16;
            hp.fileType = type == DType::Q5_0 ? 8 : 1;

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
            for (int s = 0; s < steps; ++s) {
                // Beams swap parents now and then, as a real search does.
                std::vector<int> parents{0, 1, 2, 3, 4};
                if (s % 3 == 1)
                    parents = {0, 0, 1, 2, 3};
                std::vector<int32_t> tokens;
                for (int b = 0; b < 5; ++b)
                    tokens.push_back(static_cast<int32_t>(mix(static_cast<uint64_t>(s * 5 + b)) % 50000));
                scorer.advance(parents, tokens);
            }
            const double stepSeconds = (now() - d0) / std::max(1, steps);
            const double stepCpu = (cpuSeconds() - dc0) / std::max(1, steps);

            // Greedy decoding: one sequence, as without beam search or on the live drafts.
            scorer.begin({v.sot, v.languageToken(0), v.transcribe}, 1);
            const double g0 = now(), gc0 = cpuSeconds();
            for (int s = 0; s < steps; ++s)
                scorer.advance({0}, {static_cast<int32_t>(mix(static_cast<uint64_t>(s)) % 50000)});
            const double greedySeconds = (now() - g0) / std::max(1, steps);
            const double greedyCpu = (cpuSeconds() - gc0) / std::max(1, steps);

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
