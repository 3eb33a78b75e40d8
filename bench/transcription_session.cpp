// A finished two-track session transcribed end to end by the coordinator's job on the whisper
// runtime, with a reduced-size random-weight model and the real voice detector: how long the job
// takes, how much of it is the job's own, and where the engine's time goes (from its log lines).
//
// usage: bench_transcription_session [minutes=10] [state=384] [layers=4]
// The tracks are Ogg Opus at 48 kHz, as recorded: the microphone speaks every 30 s, the other
// side 15 s later (11 s of real speech each time). Needs the shared fixtures (jfk.wav and the
// voice-activity weights).
#include "BenchClock.h"
#include "RandomWhisperModel.h"

#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "sessions/Transcript.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "pipeline/TranscriptionCoordinator.h"
#include "transcription/WhisperContext.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModel.h"
#include "transcription/WhisperModelCatalog.h"

#include "TestSupport.h"

#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>

using namespace vellumo;
using namespace std::chrono_literals;

using vellumo::bench::cpuSeconds;
using vellumo::bench::now;

namespace {

// Keeps only the first channel of each interleaved frame and hands the file's sample rate back
// through rate. It serves twice: to load the speech fixture, and later to time a bare Opus decode
// of each track. A file that can't be opened ends the program.
std::vector<float> readMono(const std::filesystem::path& path, int& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<size_t>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
        mono[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * info.channels)];
    rate = info.samplerate;
    return mono;
}

// A track as the recorder leaves it: speech (16 kHz) placed at the given seconds, raised to 48 kHz.
void writeTrack(const std::filesystem::path& path, const std::vector<float>& speech, double seconds, double first,
                double every)
{
    // The speech is taken to be at 16 kHz and is not resampled first. Ten minutes give 9,600,000
    // samples here and 28,800,000 after the raise to 48 kHz.
    std::vector<float> timeline(static_cast<size_t>(seconds * 16000), 0.0f);
    // With 600 seconds, a first start of 15 and a step of 30, speech starts at 15, 45 and so on up
    // to 585, twenty times. Everything between stays silent.
    for (double at = first; at < seconds; at += every) {
        const auto start = static_cast<size_t>(at * 16000);
        // The second condition cuts off speech that would run past the end of the track.
        for (size_t i = 0; i < speech.size() && start + i < timeline.size(); ++i)
            timeline[start + i] = speech[i];
    }
    std::vector<float> high(timeline.size() * 3);
    for (size_t i = 0; i < timeline.size(); ++i) {
        // Linear interpolation: a sample of 0.3 followed by 0.6 becomes 0.3, 0.4, 0.5. The last
        // sample has no successor, so it ramps towards zero.
        const float next = i + 1 < timeline.size() ? timeline[i + 1] : 0.0f;
        for (size_t k = 0; k < 3; ++k)
            high[3 * i + k] = timeline[i] + (next - timeline[i]) * static_cast<float>(k) / 3.0f;
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    sf_writef_float(file, high.data(), static_cast<sf_count_t>(high.size()));
    // Closing completes the Ogg stream, so it has to happen before the job or readMono opens the
    // track.
    sf_close(file);
}

// The whisper engine, timed: what the job spends inside it is the engine's, the rest is the job's.
class TimedEngine : public TranscriptionEngine {
public:
    explicit TimedEngine(std::shared_ptr<WhisperEngine> engine) : engine_(std::move(engine)) {}
    std::string name() const override { return engine_->name(); }
    std::string model() const override { return engine_->model(); }
    using TranscriptionEngine::prepare;
    using TranscriptionEngine::transcribe;
    // Waits for the wrapped engine on the caller's thread, so the measured time is the whole
    // preparation and the returned future is already fulfilled.
    std::future<void> prepare(ModelProgressHandler progress) override
    {
        const double t0 = now();
        engine_->prepare(std::move(progress)).get();
        add(now() - t0);
        return ready();
    }
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
                                                std::optional<std::string> session,
                                                std::function<void(double)> progress,
                                                CancellationToken cancellation) override
    {
        const double t0 = now();
        // The call runs to its end here, and its result or exception is stored in a promise. The
        // caller therefore meets a failure at get(), as with an asynchronous engine, and the time
        // is counted in both cases.
        std::promise<TranscriptionResult> done;
        try {
            done.set_value(engine_->transcribe(file, std::move(changePoints), std::move(session), std::move(progress),
                                                std::move(cancellation))
                               .get());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        // Added before the future is handed back, so a caller holding the result can rely on
        // seconds() including this call.
        add(now() - t0);
        return done.get_future();
    }
    // Passed on untimed: whatever the job spends waiting on a release counts as its own time, not
    // the engine's.
    std::future<void> release() override { return engine_->release(); }

    double seconds()
    {
        std::lock_guard lock(mutex_);
        return seconds_;
    }

private:
    static std::future<void> ready()
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
    void add(double s)
    {
        std::lock_guard lock(mutex_);
        seconds_ += s;
    }
    std::shared_ptr<WhisperEngine> engine_;
    std::mutex mutex_;
    // Sum of wall time over prepare and transcribe calls, guarded by mutex_. Overlapping calls
    // would each add their full length, so the engine's share is meaningful only when calls follow
    // one another.
    double seconds_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    double minutes = 10;
    int state = 384, layers = 4;
    // Arguments are key=value. A key without a value reads as zero and is raised to the minimum,
    // so a bare "minutes" means 0.5. An unknown key prints the usage and returns 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "minutes")
            minutes = std::max(0.5, std::atof(value.c_str()));
        else if (key == "state")
            state = std::max(64, std::atoi(value.c_str()) / 64 * 64);
        else if (key == "layers")
            layers = std::max(1, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [minutes=10] [state=384] [layers=4]\n", argv[0]);
            return 2;
        }
    }
    const auto speechFile = test::fixture("whisper/jfk.wav");
    const auto voiceFile = test::fixture("whisper/for-tests-silero-v6.2.0-ggml.bin");
    if (!speechFile || !voiceFile) {
        std::fprintf(stderr, "fixtures missing under %s\n", test::fixturesDir().c_str());
        return 1;
    }
    test::TempDir dir;

    // The model: whisper's real vocabulary size and window, a reduced width and depth, F16.
    inference::WhisperHyperParameters hp;
    hp.vocabularySize = 51866;
    hp.audioContext = 1500;
    hp.audioState = state;
    // One head per 64 units of width, 6 for the default 384. This is why the state argument is
    // rounded down to a multiple of 64: 500 becomes 448, with 7 heads.
    hp.audioHeads = state / 64;
    hp.audioLayers = layers;
    hp.textContext = 448;
    hp.textState = state;
    hp.textHeads = state / 64;
    hp.textLayers = layers;
    hp.melBins = 128;
    // Has to agree with the F16 type passed to buildModel below.
    hp.fileType = 1;
    const int threads = WhisperContext::decodingThreads(inference::ThreadPool::availableCores());
    WhisperModel entry;
    std::filesystem::path modelFolder = dir / "SpeechModels" / "whisper-bench";
    {
        // The pool and the in-memory copy of the model live only in this block, so they are gone
        // before the job is timed.
        inference::ThreadPool pool(threads);
        const auto bytes = bench::buildModel(pool, hp, inference::DType::F16);
        std::filesystem::create_directories(modelFolder);
        // The temporary stream closes at the end of this statement, so the weights are fully on
        // disk before the engine looks for them.
        std::ofstream(modelFolder / "bench.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        entry = {"whisper-bench", "whisper-bench-random", {"bench.bin", "https://example.invalid/bench.bin",
                                                          static_cast<std::int64_t>(bytes.size()), std::nullopt}};
    }
    // Copied under the name the catalog expects, which need not be the fixture's own.
    std::filesystem::copy_file(*voiceFile, modelFolder / WhisperModelCatalog::voiceActivityFile().name);
    const WhisperModelCatalog catalog(entry, modelFolder);

    // The session.
    int speechRate = 0;
    const auto speech = readMono(*speechFile, speechRate);
    const double seconds = minutes * 60;
    const auto folder = dir / "Sessions" / "2026-12-14 09-00";
    std::filesystem::create_directories(folder);
    // With 11 s of speech, the microphone talks from 0 to 11 s and the other side from 15 to 26 s,
    // so the two don't overlap. At the shortest session, 30 s, each track still gets one stretch
    // of speech.
    writeTrack(folder / "mic.opus", speech, seconds, 0, 30);
    writeTrack(folder / "system.opus", speech, seconds, 15, 30);
    const auto started = std::chrono::system_clock::now();
    // The track names must match the files written above. The length is cut to whole seconds, so
    // 30.6 is recorded as 30.
    SessionMeta::write(folder, "mtg_bench", started, started + std::chrono::seconds(static_cast<long>(seconds)),
                       static_cast<long long>(seconds), {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    // Settings live in the temporary folder, so the run neither reads nor changes the user's own.
    SettingsStore settings(dir / "settings.json");
    Settings::setDiarizeSpeakers(false, settings);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("session of %.1f min, two Opus tracks; model %d wide, %d+%d layers, F16 (%.1f MB); %d decoding threads; "
                "load average %.1f\n",
                minutes, state, layers, layers, static_cast<double>(entry.weights.bytes) / 1e6, threads, load[0]);
    std::fflush(stdout);

    // Installed before the job starts, because the breakdown further down is parsed from the lines
    // collected here.
    auto log = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({log});

    // The job, end to end.
    std::shared_ptr<TimedEngine> engine;
    // The status handler captures this and the next variables by reference, so they are declared
    // before the coordinator and outlive it.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    TranscriptionCoordinator::Status last;
    double jobSeconds = 0, jobCpu = 0;
    {
        TranscriptionCoordinator coordinator(
            [&] {
                engine = std::make_shared<TimedEngine>(std::make_shared<WhisperEngine>(entry, catalog));
                return engine;
            },
            [] { return std::shared_ptr<SpeakerDiarizer>(); }, [] { return std::shared_ptr<PieceTranscribing>(); },
            [] { return true; }, settings, std::chrono::hours(1), [](const ModelKey&) { return true; });
        coordinator
            .setStatusHandler([&](const TranscriptionCoordinator::Status& s) {
                // Busy states are only progress. The first other state, success or failure, ends
                // the wait.
                if (s.isBusy())
                    return;
                std::lock_guard lock(mutex);
                last = s;
                done = true;
                ended.notify_all();
            })
            .get();
        // The clocks start once the handler is in place, so registering it is not part of the
        // job's time.
        const double t0 = now(), c0 = cpuSeconds();
        coordinator.enqueue(folder).get();
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a job that ends before the wait begins.
        ended.wait(lock, [&] { return done; });
        // Both clocks are read inside the block, which keeps the coordinator's destruction out of
        // the figures.
        jobSeconds = now() - t0;
        jobCpu = cpuSeconds() - c0;
    }
    if (last.kind != TranscriptionCoordinator::Status::Kind::idle || !engine) {
        std::fprintf(stderr, "the job failed\n");
        return 1;
    }
    const auto transcript = Transcript::read(folder).transcript;
    if (!transcript) {
        std::fprintf(stderr, "no transcript was written\n");
        return 1;
    }
    const double engineSeconds = engine->seconds();
    // For example, a 40 s job with 39.6 s inside the engine leaves 0.4 s, or 1.00%.
    const double overhead = jobSeconds - engineSeconds;
    std::printf("job: %.2f s wall (%.1f s processor), %zu segment(s); inside the engine %.2f s; the job's own time "
                "%.3f s = %.2f%% of the total\n",
                jobSeconds, jobCpu, transcript->segments.size(), engineSeconds, overhead, 100.0 * overhead / jobSeconds);
    std::fflush(stdout);

    // Where the engine's time went, from each track's summary line; the split of reading into
    // decoding the Opus file and resampling, and the transcript's own write, measured here.
    double reading = 0, vad = 0, mel = 0, encoder = 0, decoder = 0;
    int windows = 0, tracks = 0;
    PipelineLog::flush();
    for (const auto& record : log->records()) {
        const auto at = record.message.find("; reading ");
        if (record.message.rfind("whisper ", 0) != 0 || at == std::string::npos)
            continue;
        double r = 0, v = 0, m = 0, e = 0, d = 0;
        int w = 0;
        // The format must follow the engine's summary line word for word. A line that doesn't
        // yield all six numbers is skipped whole, so no partial figures enter the sums.
        if (std::sscanf(record.message.c_str() + at,
                "; reading %lfs, voice activity %lfs, mel %lfs, encoder %lfs, decoder %lfs in %d window(s)", &r, &v, &m,
                &e, &d, &w)
            != 6)
            continue;
        reading += r;
        vad += v;
        mel += m;
        encoder += e;
        decoder += d;
        windows += w;
        ++tracks;
    }
    // One summary per track is required, otherwise the missing stages would silently land in the
    // "load and the rest" row.
    if (tracks != 2) {
        std::fprintf(stderr, "expected the summary lines of two tracks, found %d\n", tracks);
        return 1;
    }
    // The log gives reading as one figure, so the tracks are decoded again here without resampling
    // to split it.
    double opus = 0;
    for (const char* track : {"mic.opus", "system.opus"}) {
        int rate = 0;
        const double r0 = now();
        readMono(folder / track, rate);
        opus += now() - r0;
    }
    double writing = 0;
    {
        // A separate folder keeps this timed write away from the session's own transcript.
        const auto out = dir / "written";
        std::filesystem::create_directories(out);
        const double w0 = now();
        transcript->write(out);
        writing = now() - w0;
    }
    // What remains of the engine's time after the five logged stages, including the time spent in
    // prepare.
    const double loading = engineSeconds - (reading + vad + mel + encoder + decoder);
    auto row = [&](const char* name, double seconds) {
        std::printf("  %-34s %9.3f s  %6.2f%%\n", name, seconds, 100.0 * seconds / jobSeconds);
    };
    std::printf("where the job's time went (%d windows of 30 s):\n", windows);
    // The limits make the two reading rows add up to the logged figure: 1.0 s with 0.3 s of
    // decoding gives 0.3 and 0.7, while a slower second decode of 1.2 s gives 1.0 and 0.
    row("reading: Opus decoding (apart)", std::min(opus, reading));
    row("reading: resampling to 16 kHz", std::max(0.0, reading - opus));
    row("voice activity", vad);
    row("mel spectrogram", mel);
    row("encoder", encoder);
    row("decoder", decoder);
    row("engine: load and the rest", loading);
    row("job outside the engine", overhead);
    // Already contained in the row above. Without it, the rows add up to the job's wall time.
    row("  of which writing the transcript", writing);
    getloadavg(load, 3);
    std::printf("load average at the end %.1f\n", load[0]);
    return 0;
}
