#include "transcription/LiveDraftCheck.h"

#include "audio/AudioSamples.h"
#include "audio/RecordingSession.h"
#include "audio/TrackSampleFeed.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vellumo {

namespace {

double meanOf(const std::vector<double>& values)
{
    if (values.empty()) return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::string uniqueFolderName()
{
    std::random_device random;
    return fmt::format("vellumo-live-draft-check-{:08x}{:08x}", random(), random());
}

} // namespace

void LiveDraftCheck::Lags::record(const LiveTranscriptUpdate& update, double elapsed)
{
    std::lock_guard guard(lock);
    worstBehind = std::max(worstBehind, update.behindSeconds);
    updates += 1;
    stoppedSeen = stoppedSeen || update.stopped;
    if (!update.drafts.empty()) {
        std::int64_t end = 0;
        for (const auto& line : update.drafts) end = std::max(end, line.endMs);
        if (end > draftEnd) {
            draftEnd = end;
            draftLags.push_back(elapsed - static_cast<double>(end) / 1000);
            if (lastDraftAt) gaps.push_back(elapsed - *lastDraftAt);
            lastDraftAt = elapsed;
        }
    }
    if (!update.segments.empty()) {
        std::int64_t end = 0;
        for (const auto& line : update.segments) end = std::max(end, line.endMs);
        if (end > finalEnd) {
            finalEnd = end;
            finalLags.push_back(elapsed - static_cast<double>(end) / 1000);
        }
    }
}

std::string LiveDraftCheck::statisticLine(const std::string& name, const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted.empty() ? 0 : sorted[static_cast<std::size_t>(static_cast<double>(sorted.size() - 1) * 0.95)];
    return fmt::format("{}: {}, mean {:.1f}s, p95 {:.1f}s", name, values.size(), meanOf(values), p95);
}

std::vector<std::string> LiveDraftCheck::Lags::reportLines()
{
    std::lock_guard guard(lock);
    return {
        statisticLine("draft lag", draftLags),
        statisticLine("time between drafts", gaps),
        statisticLine("final lag", finalLags),
        fmt::format("estimated word delay with drafts {:.1f}s (lag + half the gap)", meanOf(draftLags) + meanOf(gaps) / 2),
        fmt::format("worst behind {:.0f}s", worstBehind),
        "updates " + std::to_string(updates) + ", stopped " + (stoppedSeen ? "true" : "false"),
    };
}

void LiveDraftCheck::run(const std::filesystem::path& micFile, const std::filesystem::path& systemFile,
                         const std::filesystem::path& finalModelFolder,
                         const std::optional<std::filesystem::path>& draftModelFolder, double minutes,
                         const std::function<void(const std::string&)>& report)
{
    std::optional<std::pair<WhisperModel, std::filesystem::path>> draft;
    if (draftModelFolder) draft.emplace(WhisperModel::largeV3Turbo(), *draftModelFolder);
    run(micFile, systemFile, WhisperModel::largeV3F16(), finalModelFolder, draft, minutes, report);
}

void LiveDraftCheck::run(const std::filesystem::path& micFile, const std::filesystem::path& systemFile,
                         const WhisperModel& finalModel, const std::filesystem::path& finalModelFolder,
                         const std::optional<std::pair<WhisperModel, std::filesystem::path>>& draftModel, double minutes,
                         const std::function<void(const std::string&)>& report)
{
    if (!std::isfinite(minutes) || minutes < 0) throw std::invalid_argument("the minutes to replay must be 0 or more");

    auto finalEngine = std::make_shared<WhisperEngine>(finalModel, WhisperModelCatalog(finalModel, finalModelFolder));
    std::shared_ptr<WhisperEngine> draftEngine;
    if (draftModel)
        draftEngine = std::make_shared<WhisperEngine>(draftModel->first,
                                                      WhisperModelCatalog(draftModel->first, draftModel->second));
    finalEngine->prepare().get();
    if (draftEngine) draftEngine->prepare().get();

    const auto limit = static_cast<std::size_t>(minutes * 60 * 16000);
    auto firstSamples = [limit](const std::filesystem::path& file) {
        std::vector<float> samples = AudioSamples::read(file);
        if (samples.size() > limit) samples.resize(limit);
        return samples;
    };
    const std::vector<float> micSamples = firstSamples(micFile);
    const std::vector<float> systemSamples = firstSamples(systemFile);

    std::vector<LiveTrack> tracks{
        {"mic", "mic.caf", "me", std::make_shared<TrackSampleFeed>(std::nullopt, 1800)},
        {"system", "system.caf", "them", std::make_shared<TrackSampleFeed>(std::nullopt, 1800)},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / uniqueFolderName();
    if (auto error = FileSystem::current().createDirectories(folder)) throw std::system_error(error, "creating " + folder.string());
    struct RemoveFolder {
        std::filesystem::path folder;
        ~RemoveFolder() { (void)FileSystem::current().removeAll(folder); }
    } removeFolder{folder};

    const Clock& clock = Clock::system();
    const auto t0 = clock.continuous();
    Lags lags;
    LiveTranscriber::Configuration c;
    c.dir = folder;
    c.offsetsMs = [] { return std::map<std::string, std::int64_t>{{"mic", 0}, {"system", 0}}; };
    c.engine = [finalEngine] { return std::static_pointer_cast<PieceTranscribing>(finalEngine); };
    c.speechModelReady = [] { return true; };
    c.powerHeld = [] { return false; };
    c.enabled = [] { return true; };
    c.wanted = [] { return true; };
    c.onUpdate = [&lags, &clock, t0](const LiveTranscriptUpdate& update) {
        lags.record(update, std::chrono::duration<double>(clock.continuous() - t0).count());
    };
    if (draftEngine) c.draftEngine = [draftEngine] { return std::static_pointer_cast<PieceTranscribing>(draftEngine); };
    c.now = [&clock] { return clock.continuous(); };
    c.tracks = tracks;
    LiveTranscriber live(std::move(c));
    live.start();

    // Each second of audio reaches the feeds one second after it "was spoken", as a recorder's would.
    const std::size_t total = std::max(micSamples.size(), systemSamples.size());
    const auto steadyStart = std::chrono::steady_clock::now();
    if (total > 0) {
        std::this_thread::sleep_until(steadyStart + std::chrono::seconds(1));
        for (std::size_t p = 0; p < total;) {
            for (auto [samples, feed] : {std::pair{&micSamples, tracks[0].feed}, std::pair{&systemSamples, tracks[1].feed}}) {
                if (samples->size() <= p) continue;
                const std::size_t end = std::min(samples->size(), p + 16000);
                feed->submit(AudioBuffer{{16000, 1}, std::vector<float>(samples->begin() + static_cast<std::ptrdiff_t>(p),
                                                                        samples->begin() + static_cast<std::ptrdiff_t>(end))});
            }
            p += 16000;
            if (p < total) std::this_thread::sleep_until(steadyStart + std::chrono::seconds(p / 16000 + 1));
        }
    }

    live.finish(false);
    finalEngine->release().wait();
    if (draftEngine) draftEngine->release().wait();
    for (const std::string& line : lags.reportLines()) report(line);
}

} // namespace vellumo
