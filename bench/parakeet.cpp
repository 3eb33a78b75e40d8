// Transducer batch recognizer throughput on random weights of the released model's dimensions
// (24 conformer layers of width 1024, 8192 pieces, 2-layer LSTM of 640). The model file is built
// in q8_0 or f16 and mapped from a temporary file, then an hour of synthetic audio goes through the batch recognizer
// (30 s chunks with 2 s of context, four at a time), made range by range as the recognizer reads it. Reports the real-time factor with the
// front end, encoder and decoder apart (thread seconds summed over chunks, and their share of
// the wall time), the pieces emitted, and the peak resident memory. Beside the wall time stands
// its arithmetic limit: the multiply-adds of the encoder layers' matrices over the audio's frames
// (chunk context, attention, convolution front and decoder left out, so a lower bound) at the
// peak rate the same threads reach in the same run.
//
// usage: bench_parakeet [minutes=60] [threads=N] [types=q8_0,f16] [layers=24] [model=DIR]
// Defaults: one hour, all available cores, both types, full depth. model=DIR keeps each type's
// model file there and reuses it in later runs of the same type and depth. The joint's blank and
// duration biases are raised so the random decoder emits about as many pieces as speech does.
#include "inference/transducer/ParakeetModel.h"
#include "inference/transducer/ParakeetModelFile.h"
#include "inference/transducer/ParakeetRecognizer.h"
#include "BenchClock.h"
#include "BenchPeakRate.h"
#include "RandomParakeetModel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

using namespace vellumo::inference;
using vellumo::bench::cpuSeconds;
using vellumo::bench::now;
using vellumo::bench::scramble;
using vellumo::bench::buildParakeetModel;

namespace {

// Multiply-adds of one encoded frame through the encoder layers' matrices.
double layerMultiplyAddsPerFrame(const ParakeetHyperParameters& hp)
{
    double sum = 0;
    for (const auto& tensor : ParakeetModelFile::expectedTensors(hp)) {
        if (tensor.alwaysFloat || tensor.name.rfind("encoder.layers.", 0) != 0) continue;
        double elements = 1;
        for (int64_t extent : tensor.extents)
            elements *= static_cast<double>(extent);
        sum += elements;
    }
    return sum;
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

// Resident memory now, from /proc (ru_maxrss would include building the model in memory): the
// whole, and the parts backed by files (the mapped model) and by nothing (buffers and copies).
struct Resident {
    double total = 0, file = 0, anonymous = 0; // GiB
};
Resident resident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    Resident r;
    auto gib = [&](size_t skip) { return std::atof(line.c_str() + skip) / (1024.0 * 1024.0); };
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            r.total = gib(6);
        else if (line.rfind("RssFile:", 0) == 0)
            r.file = gib(8);
        else if (line.rfind("RssAnon:", 0) == 0)
            r.anonymous = gib(8);
    }
    return r;
}

// The largest resident size seen while it lives, sampled every 20 ms, with its parts at that moment.
class ResidentPeak {
public:
    ResidentPeak() : sampler_([this] {
        while (!stop_) {
            const Resident now = resident();
            {
                std::lock_guard lock(mutex_);
                if (now.total > peak_.total)
                    peak_ = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~ResidentPeak() { finish(); }
    Resident finish()
    {
        stop_ = true;
        if (sampler_.joinable())
            sampler_.join();
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Resident peak_;
    std::thread sampler_;
};

// Syllable-rate bursts of a few tones with a little noise, made range by range as the recognizer
// reads them: an hour of floats held whole would be counted in the peak.
class SyntheticSpeech final : public SampleSource {
public:
    explicit SyntheticSpeech(int64_t count) : count_(count) {}
    int64_t read(int64_t begin, int64_t count, float* out) override
    {
        const int64_t n = std::clamp<int64_t>(count_ - begin, 0, count);
        for (int64_t j = 0; j < n; ++j) {
            const int64_t i = begin + j;
            const double t = static_cast<double>(i) / 16000;
            const double envelope
                = std::max(0.0, std::sin(2 * M_PI * 3.1 * t)) * (std::sin(2 * M_PI * 0.07 * t) > -0.6 ? 1.0 : 0.0);
            out[j] = static_cast<float>(envelope
                    * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 660 * t + std::sin(t)))
                + 0.005 * (static_cast<double>(scramble(static_cast<uint64_t>(i)) % 2001) / 1000.0 - 1.0));
        }
        return n;
    }
    std::optional<int64_t> expectedLength() const override { return count_; }

private:
    int64_t count_;
};

} // namespace

int main(int argc, char** argv)
{
    double minutes = 60;
    int threads = ThreadPool::availableCores(), layers = 24;
    std::vector<std::string> types{"q8_0", "f16"};
    std::filesystem::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "minutes")
            minutes = std::max(0.1, std::atof(value.c_str()));
        else if (key == "threads")
            threads = std::max(1, std::atoi(value.c_str()));
        else if (key == "types")
            types = split(value);
        else if (key == "model")
            keep = value;
        else if (key == "layers")
            layers = std::clamp(std::atoi(value.c_str()), 1, 24);
        else {
            std::fprintf(stderr, "usage: %s [minutes=60] [threads=N] [types=q8_0,f16] [layers=24] [model=DIR]\n", argv[0]);
            return 2;
        }
    }
    const auto samples = static_cast<int64_t>(minutes * 60 * 16000);
    SyntheticSpeech audio(samples);
    std::printf("audio %.1f min, threads %d, layers %d\n", minutes, threads, layers);
    vellumo::bench::PeakRate arithmetic;
    {
        ThreadPool pool(threads);
        arithmetic = vellumo::bench::measurePeakRate(pool);
    }
    for (const auto& typeName : types) {
        // What the type before freed goes back to the system, so that it is not counted again.
        malloc_trim(0);
        ParakeetHyperParameters hp = parakeetLargestModel();
        hp.audioLayers = layers;
        const DType type = typeName == "f16" ? DType::F16 : DType::Q8_0;
        hp.fileType = type == DType::F16 ? 1 : 2007;
        const double b0 = now();
        // Loaded from a file as the engine loads it: mapped, so that pages the model no longer
        // reads (the q8_0 encoder weights once rearranged) stop counting as resident.
        const auto path = keep.empty()
            ? std::filesystem::temp_directory_path() / fmt::format("bench-parakeet-{}.bin", ::getpid())
            : keep / fmt::format("parakeet-{}-{}.bin", typeName, layers);
        double fileMiB = 0;
        if (keep.empty() || !std::filesystem::exists(path)) {
            const auto bytes = buildParakeetModel(hp, type);
            fileMiB = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
            if (!keep.empty())
                std::filesystem::create_directories(keep);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write the model file %s\n", path.c_str());
                return 1;
            }
        } else {
            fileMiB = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        }
        auto model = std::make_shared<const ParakeetModel>(ParakeetModel::load(path));
        if (keep.empty())
            std::filesystem::remove(path); // the mapping keeps the bytes
        const Resident loaded = resident();
        std::printf("%s: model of %.0f MiB built and loaded in %.1f s, resident then %.2f GiB (%.2f mapped from the "
                    "file, %.2f anonymous)\n",
            typeName.c_str(), fileMiB, now() - b0, loaded.total, loaded.file, loaded.anonymous);

        ParakeetBatchRecognizer recognizer(model, ParakeetBatchConfiguration{}, threads);
        ResidentPeak peak;
        const double w0 = now(), c0 = cpuSeconds();
        const auto tokens = recognizer.transcribe(audio, std::nullopt);
        const double wall = now() - w0, cpu = cpuSeconds() - c0;
        const Resident peakResident = peak.finish();
        const auto times = recognizer.lastTimes();
        const double audioSeconds = static_cast<double>(samples) / 16000;
        const double total = times.features + times.encoder + times.decoder;
        std::printf("%s: %.1f s wall (%.1f processor s) for %.0f s of audio: real-time factor %.4f%s\n", typeName.c_str(),
            wall, cpu, audioSeconds, wall / audioSeconds, layers < 24 ? " (fewer layers)" : "");
        // Frames as the encoder's convolution front leaves them: eight mel frames of 10 ms to one.
        const double frames = audioSeconds * 100.0 / static_cast<double>(hp.subsampling);
        const double multiplyAdds = layerMultiplyAddsPerFrame(hp) * frames;
        const double perCore = type == DType::F16 ? arithmetic.floatMultiplyAdds : arithmetic.byteMultiplyAdds;
        if (perCore > 0)
            std::printf("%s:   limit: the encoder layers' matrices alone take %.2f T multiply-adds (%.0f frames); at the %s "
                        "peak of a core measured now (%.1f G a core-second; %s %.1f G) that is at least %.1f processor s, "
                        "%.1f s on %d threads\n",
                typeName.c_str(), multiplyAdds / 1e12, frames, type == DType::F16 ? "single-precision" : "8-bit",
                perCore / 1e9, type == DType::F16 ? "8-bit" : "single-precision",
                (type == DType::F16 ? arithmetic.byteMultiplyAdds : arithmetic.floatMultiplyAdds) / 1e9,
                multiplyAdds / perCore, multiplyAdds / perCore / threads, threads);
        std::printf("%s:   front end %.1f s, encoder %.1f s, decoder %.1f s of chunk-thread time "
                    "(wall shares %.1f / %.1f / %.1f s) over %d chunks, %d seam(s) repaired\n",
            typeName.c_str(), times.features, times.encoder, times.decoder, wall * times.features / total,
            wall * times.encoder / total, wall * times.decoder / total, times.chunks, times.repairedSeams);
        // A digest of the pieces, their frames and the bits of their confidences: builds that
        // decode alike print the same, and any change in rounding shows.
        uint64_t digest = 0;
        for (const auto& token : tokens) {
            uint32_t confidence = 0;
            std::memcpy(&confidence, &token.confidence, sizeof confidence);
            digest = scramble(digest ^ (static_cast<uint64_t>(token.id) << 32) ^ confidence
                ^ (static_cast<uint64_t>(std::llround(token.start * 100)) << 40));
        }
        std::printf("%s:   pieces digest %016llx\n", typeName.c_str(), static_cast<unsigned long long>(digest));
        std::printf("%s:   %zu pieces (%.1f per second of audio), peak resident memory while decoding %.2f GiB "
                    "(model bytes, audio and decoder included; %.2f mapped from the file, %.2f anonymous)\n",
            typeName.c_str(), tokens.size(), static_cast<double>(tokens.size()) / audioSeconds, peakResident.total,
            peakResident.file, peakResident.anonymous);
    }
    return 0;
}
