// The cost and the speech quality of the recorded track files, for the writer the recorders use
// (libopus packed into Ogg pages with libogg) beside the libsndfile Ogg Opus writer they used
// before, in one run.
//
// A speech file (any rate and channel count) is converted to the track format once; then
//  - cost: each writer encodes it, looped, as a microphone track (mono) and a system-audio track
//    (the same speech on both stereo channels), in 10 ms buffers; printed are the CPU time per
//    hour of audio, the share of one core for both tracks, and the file size per hour;
//  - quality: the speech is written once through each writer, read back with libsndfile and
//    compared with the original at 16 kHz mono, as the transcriber's front end sees it: the
//    whisper log-mel spectrogram (mean and 99th percentile of the absolute difference; 1 is a
//    factor of 10^4 in power) and the Silero voice-activity model (mean difference of the speech
//    probabilities, speech spans found in each). With an output folder, both track files are kept
//    there, and the original and both decoded tracks as 16 kHz WAV files for a transcription run.
//
// Usage: bench_track_encoding <speech file> <whisper model file> <silero vad file>
//        [minutes=10] [out=<folder>] [mic=<bit/s>] [system=<bit/s>] [complexity=<0-10>]
// The whisper file is read for its mel filters only, so a file without weights will do.
#include "audio/OpusTrackFile.h"
#include "audio/Resampler.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/whisper/SileroVad.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperModelFile.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vellumo;

namespace {

struct Sound {
    AudioFormat format;
    std::vector<float> samples; // interleaved

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(format.channelCount); }
};

Sound readSound(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error(fmt::format("cannot read {}: {}", path.string(), sf_strerror(nullptr)));
    }
    Sound sound{{static_cast<double>(info.samplerate), info.channels}, {}};
    std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_float(file, chunk.data(), 4096)) > 0) {
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    }
    sf_close(file);
    return sound;
}

void writeWav(const std::filesystem::path& path, const std::vector<float>& mono16k)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(fmt::format("cannot write {}", path.string()));
    sf_writef_float(file, mono16k.data(), static_cast<sf_count_t>(mono16k.size()));
    sf_close(file);
}

Sound convert(const Sound& sound, AudioFormat target)
{
    std::vector<float> mixed;
    mixChannels(sound.samples.data(), sound.frames(), sound.format.channelCount, target.channelCount, mixed);
    if (sound.format.sampleRate == target.sampleRate) return {target, std::move(mixed)};
    auto resampler = Resampler::make({sound.format.sampleRate, target.channelCount}, target, Resampler::Quality::track);
    std::vector<float> out;
    const std::size_t frames = mixed.size() / static_cast<std::size_t>(target.channelCount);
    if (!resampler || !resampler->process(mixed.data(), frames, out) || !resampler->flush(out)) {
        throw std::runtime_error("resampling failed");
    }
    return {target, std::move(out)};
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The libsndfile writer the recorders used before, with its settings then: the bit rate set as
// libsndfile's "compression level" (0 is 256 kbit/s per channel, 1 is 6), pages after 500 ms.
class SndfileOpusWriter {
public:
    SndfileOpusWriter(const std::filesystem::path& path, int channels, int bitsPerSecond)
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file_ == nullptr) throw std::runtime_error(sf_strerror(nullptr));
        const double perChannel = static_cast<double>(bitsPerSecond) / channels;
        double level = std::clamp(1.0 - (perChannel - 6000.0) / 250000.0, 0.0, 1.0);
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        double latency = 500;
        sf_command(file_, SFC_SET_OGG_PAGE_LATENCY_MS, &latency, sizeof latency);
    }
    ~SndfileOpusWriter() { sf_close(file_); }
    SndfileOpusWriter(const SndfileOpusWriter&) = delete;
    SndfileOpusWriter& operator=(const SndfileOpusWriter&) = delete;

    void append(const float* samples, std::size_t frames)
    {
        if (sf_writef_float(file_, samples, static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames)) {
            throw std::runtime_error(sf_strerror(file_));
        }
    }

private:
    SNDFILE* file_ = nullptr;
};

// Opens a writer for `path` with `channels` channels and returns its append; the writer closes
// when the returned function is destroyed.
using Append = std::function<void(const float*, std::size_t)>;
using WriterFactory = std::function<Append(const std::filesystem::path&, int channels)>;

struct Route {
    std::string name;
    WriterFactory open;
};

// Writes `sound` in 10 ms buffers, looped until `seconds` of audio; returns the CPU time spent.
double encode(const Route& route, const std::filesystem::path& path, const Sound& sound, double seconds)
{
    const auto channels = static_cast<std::size_t>(sound.format.channelCount);
    const std::size_t buffer = 480;
    const auto total = static_cast<std::size_t>(seconds * 48000);
    const double start = processSeconds();
    {
        Append append = route.open(path, sound.format.channelCount);
        std::size_t at = 0;
        for (std::size_t done = 0; done < total;) {
            const std::size_t n = std::min({buffer, total - done, sound.frames() - at});
            append(sound.samples.data() + at * channels, n);
            done += n;
            at = (at + n) % sound.frames();
        }
    }
    return processSeconds() - start;
}

struct Quality {
    double melMean = 0;
    double mel99 = 0;
    double probabilityDifference = 0;
    std::string spans;
};

std::string spansText(const std::vector<inference::SpeechSpan>& spans)
{
    std::string text;
    for (const auto& span : spans) {
        text += fmt::format(" {:.2f}-{:.2f}", static_cast<double>(span.start) / 16000,
                            static_cast<double>(span.end) / 16000);
    }
    return text.empty() ? " none" : text;
}

Quality compare(const std::vector<float>& reference, const std::vector<float>& decoded, inference::ThreadPool& pool,
                const inference::WhisperModelFile& whisper, const inference::SileroVad& vad)
{
    const std::size_t count = std::min(reference.size(), decoded.size());
    const auto melA = inference::logMelSpectrogram(pool, reference.data(), static_cast<int64_t>(count), whisper);
    const auto melB = inference::logMelSpectrogram(pool, decoded.data(), static_cast<int64_t>(count), whisper);
    std::vector<float> difference(melA.values.size());
    for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = std::fabs(melA.values[i] - melB.values[i]);
    Quality quality;
    for (float d : difference) quality.melMean += d;
    quality.melMean /= static_cast<double>(std::max<std::size_t>(difference.size(), 1));
    std::sort(difference.begin(), difference.end());
    quality.mel99 = difference.empty() ? 0 : difference[difference.size() * 99 / 100];

    const auto a = vad.probabilities(reference.data(), static_cast<int64_t>(count));
    const auto b = vad.probabilities(decoded.data(), static_cast<int64_t>(count));
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) quality.probabilityDifference += std::fabs(a[i] - b[i]);
    quality.probabilityDifference /= static_cast<double>(std::max<std::size_t>(a.size(), 1));
    quality.spans = spansText(vad.speechSpans(decoded.data(), static_cast<int64_t>(count), inference::VadParameters{}));
    return quality;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback)
{
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fmt::print(stderr,
                   "usage: {} <speech file> <whisper model file> <silero vad file> [minutes=10] [out=<folder>] "
                   "[mic=<bit/s>] [system=<bit/s>] [complexity=<0-10>]\n",
                   argv[0]);
        return 2;
    }
    const double minutes = std::atof(option(argc, argv, "minutes", "10").c_str());
    const std::string out = option(argc, argv, "out", "");
    OpusTrackFile::Settings mic = OpusTrackFile::Settings::microphone();
    OpusTrackFile::Settings system = OpusTrackFile::Settings::systemAudio();
    mic.bitsPerSecond = std::atoi(option(argc, argv, "mic", std::to_string(mic.bitsPerSecond)).c_str());
    system.bitsPerSecond = std::atoi(option(argc, argv, "system", std::to_string(system.bitsPerSecond)).c_str());
    mic.complexity = system.complexity =
        std::atoi(option(argc, argv, "complexity", std::to_string(mic.complexity)).c_str());

    const Sound original = readSound(argv[1]);
    const Sound mono = convert(original, {48000, 1});
    const Sound stereo = convert(original, {48000, 2});
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("vellumo-track-encoding-{}", ::getpid());
    std::filesystem::create_directories(dir);

    const std::vector<Route> routes = {
        {"libsndfile, 56/64 kbit/s (before)",
         [](const std::filesystem::path& path, int channels) -> Append {
             auto writer = std::make_shared<SndfileOpusWriter>(path, channels, channels == 1 ? 56000 : 64000);
             return [writer](const float* samples, std::size_t frames) { writer->append(samples, frames); };
         }},
        {fmt::format("track writer, {}/{} kbit/s, complexity {}", mic.bitsPerSecond / 1000, system.bitsPerSecond / 1000,
                     mic.complexity),
         [&](const std::filesystem::path& path, int channels) -> Append {
             std::shared_ptr<OpusTrackFile> track = OpusTrackFile::create(path, channels == 1 ? mic : system);
             return [track](const float* samples, std::size_t frames) { track->append(samples, frames); };
         }},
    };

    inference::ThreadPool pool(2);
    const auto whisper = inference::WhisperModelFile::load(argv[2]);
    const auto vad = inference::SileroVad::load(argv[3]);
    const std::vector<float> reference = convert(original, {16000, 1}).samples;
    if (!out.empty()) {
        std::filesystem::create_directories(out);
        writeWav(std::filesystem::path(out) / "original.wav", reference);
    }

    fmt::print("speech: {:.1f} s at {} Hz, {} ch; cost measured over {:.0f} min of it, looped\n",
               static_cast<double>(original.frames()) / original.format.sampleRate, original.format.sampleRate,
               original.format.channelCount, minutes);
    fmt::print("speech spans original: {}\n\n",
               spansText(vad.speechSpans(reference.data(), static_cast<int64_t>(reference.size()), {})));
    for (std::size_t r = 0; r < routes.size(); ++r) {
        const Route& route = routes[r];
        const double seconds = minutes * 60;
        const double micCpu = encode(route, dir / "mic.opus", mono, seconds);
        const double micBytes = static_cast<double>(std::filesystem::file_size(dir / "mic.opus"));
        const double systemCpu = encode(route, dir / "system.opus", stereo, seconds);
        const double systemBytes = static_cast<double>(std::filesystem::file_size(dir / "system.opus"));
        const double perHour = 3600 / seconds;

        encode(route, dir / "speech.opus", mono, static_cast<double>(mono.frames()) / 48000);
        const std::vector<float> decoded = convert(readSound(dir / "speech.opus"), {16000, 1}).samples;
        if (!out.empty()) {
            writeWav(std::filesystem::path(out) / fmt::format("decoded-{}.wav", r + 1), decoded);
            std::filesystem::copy_file(dir / "speech.opus", std::filesystem::path(out) / fmt::format("speech-{}.opus", r + 1),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const Quality quality = compare(reference, decoded, pool, whisper, vad);

        fmt::print("{}\n", route.name);
        fmt::print("  microphone (mono):      {:6.1f} s CPU per hour, {:5.1f} MB per hour\n", micCpu * perHour,
                   micBytes * perHour / 1e6);
        fmt::print("  system audio (stereo):  {:6.1f} s CPU per hour, {:5.1f} MB per hour\n", systemCpu * perHour,
                   systemBytes * perHour / 1e6);
        fmt::print("  both tracks:            {:6.2f} % of one core\n", (micCpu + systemCpu) * perHour / 36);
        fmt::print("  log-mel |difference|:   mean {:.4f}, 99th percentile {:.4f}\n", quality.melMean, quality.mel99);
        fmt::print("  speech probability:     mean |difference| {:.4f}\n", quality.probabilityDifference);
        fmt::print("  speech spans decoded:  {}\n", quality.spans);
        if (!out.empty()) fmt::print("  track and decoded:      {0}/speech-{1}.opus, {0}/decoded-{1}.wav\n", out, r + 1);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
