#include "audio/PeakCache.h"

#include "audio/MeetingTracks.h"
#include "audio/SoundFileReading.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace vellumo {

namespace {

// Bars of one meeting, filled value by value as the tracks are read: memory is one float per
// bar, whatever the length of the tracks.
class PeakBinner {
public:
    PeakBinner(double duration, int count) : duration_(duration), bars_(static_cast<std::size_t>(std::max(count, 0)), 0.0f) {}

    void add(double startOffset, double rate, std::int64_t index, float value)
    {
        if (bars_.empty() || !(duration_ > 0)) return;
        const double t = startOffset + static_cast<double>(index) / rate;
        const double position = std::trunc(t / duration_ * static_cast<double>(bars_.size()));
        const auto last = static_cast<double>(bars_.size() - 1);
        const auto bar = static_cast<std::size_t>(std::clamp(std::isnan(position) ? 0.0 : position, 0.0, last));
        bars_[bar] = std::max(bars_[bar], std::fabs(value));
    }
    void merge(const std::vector<float>& other)
    {
        for (std::size_t i = 0; i < bars_.size() && i < other.size(); ++i) bars_[i] = std::max(bars_[i], other[i]);
    }
    std::vector<float>& bars() { return bars_; }

    std::vector<float> normalised() const
    {
        std::vector<float> heights = bars_;
        const float highest = heights.empty() ? 0.0f : *std::max_element(heights.begin(), heights.end());
        if (highest > 0) {
            for (auto& h : heights) h /= highest;
        }
        return heights;
    }

private:
    double duration_;
    std::vector<float> bars_;
};

using Json = nlohmann::json;

Json encode(const PeakCache::Fingerprint& f)
{
    return Json{{"filename", f.filename},           {"byteSize", f.byteSize}, {"mtimeMilliseconds", f.mtimeMilliseconds},
                {"sampleRate", f.sampleRate},       {"frameCount", f.frameCount},
                {"offsetMilliseconds", f.offsetMilliseconds}};
}

std::optional<PeakCache::Fingerprint> decodeFingerprint(const Json& value)
{
    if (!value.is_object()) return std::nullopt;
    PeakCache::Fingerprint f;
    const auto text = value.find("filename");
    const auto rate = value.find("sampleRate");
    if (text == value.end() || !text->is_string() || rate == value.end() || !rate->is_number()) return std::nullopt;
    f.filename = text->get<std::string>();
    f.sampleRate = rate->get<double>();
    for (auto [key, field] : {std::pair{"byteSize", &f.byteSize}, std::pair{"mtimeMilliseconds", &f.mtimeMilliseconds},
                              std::pair{"frameCount", &f.frameCount}, std::pair{"offsetMilliseconds", &f.offsetMilliseconds}}) {
        const auto found = value.find(key);
        if (found == value.end()) return std::nullopt;
        const auto integer = exactInteger(*found);
        if (!integer) return std::nullopt;
        *field = *integer;
    }
    return f;
}

struct Track {
    MeetingTrackManifest manifest;
    PeakCache::Fingerprint fingerprint;
};

} // namespace

PeakCache::PeakCache(int barCount, std::function<void(const ScanEvent&)> scanObserver)
    : barCount_(std::max(barCount, 0)), observer_(std::move(scanObserver))
{
}

WaveformBars PeakCache::binBars(const std::vector<PeakTrackSamples>& tracks, int barCount)
{
    if (barCount <= 0) return WaveformBars{};
    double duration = 0;
    bool any = false;
    for (const auto& t : tracks) {
        if (!(t.sampleRate > 0)) continue;
        const double end = t.startOffsetSeconds + static_cast<double>(t.samples.size()) / t.sampleRate;
        duration = any ? std::max(duration, end) : end;
        any = true;
    }
    PeakBinner binner(duration, barCount);
    for (const auto& t : tracks) {
        if (!(t.sampleRate > 0)) continue;
        for (std::size_t j = 0; j < t.samples.size(); ++j) {
            binner.add(t.startOffsetSeconds, t.sampleRate, static_cast<std::int64_t>(j), t.samples[j]);
        }
    }
    return WaveformBars(binner.normalised());
}

PeakCache::Result PeakCache::bars(const std::filesystem::path& folder) const
{
    auto report = [&](const ScanEvent& event) {
        if (observer_) observer_(event);
    };
    const auto cacheFile = folder / fileName;

    std::vector<Track> tracks;
    for (const auto& manifest : MeetingAudioManifest::tracks(folder)) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(manifest.file, error)) continue;
        SF_INFO info;
        if (!openSoundFileForReading(manifest.file, info)) continue;
        Fingerprint f;
        f.filename = std::string(MeetingTracks::fileName(manifest.track));
        const auto size = std::filesystem::file_size(manifest.file, error);
        f.byteSize = error ? 0 : static_cast<std::int64_t>(size);
        const auto mtime = std::filesystem::last_write_time(manifest.file, error);
        if (!error) {
            const auto system = std::chrono::file_clock::to_sys(mtime);
            f.mtimeMilliseconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
        }
        f.sampleRate = info.samplerate;
        f.frameCount = info.frames;
        f.offsetMilliseconds = static_cast<std::int64_t>(std::trunc(manifest.startOffsetSeconds * 1000));
        tracks.push_back({manifest, f});
    }
    std::vector<Fingerprint> fingerprints;
    for (const auto& t : tracks) fingerprints.push_back(t.fingerprint);
    std::sort(fingerprints.begin(), fingerprints.end(),
              [](const auto& a, const auto& b) { return a.filename < b.filename; });

    // The stored file, when it was made from exactly these tracks and this bar count.
    const auto stored = FileSystem::current().readFile(cacheFile, FileSystem::smallFileLimit * 4);
    if (!stored.error) {
        const auto record = parseJson(stored.contents);
        if (record && record->is_object() && record->contains("version") && record->contains("barCount") &&
            record->contains("heights") && record->contains("tracks") && exactInteger((*record)["version"]) == 1 &&
            exactInteger((*record)["barCount"]) == barCount_ && (*record)["heights"].is_array() &&
            (*record)["tracks"].is_array()) {
            std::vector<Fingerprint> cached;
            bool valid = true;
            for (const auto& entry : (*record)["tracks"]) {
                auto f = decodeFingerprint(entry);
                if (!f) {
                    valid = false;
                    break;
                }
                cached.push_back(*f);
            }
            // A cache with another number of bars, or heights no scan makes, is stale or damaged.
            std::vector<float> heights;
            if ((*record)["heights"].size() != static_cast<std::size_t>(barCount_)) valid = false;
            for (const auto& h : (*record)["heights"]) {
                if (!valid) break;
                const double height = h.is_number() ? h.get<double>() : -1.0;
                if (!(height >= 0.0 && height <= 1.0)) {
                    valid = false;
                    break;
                }
                heights.push_back(static_cast<float>(height));
            }
            if (valid && cached == fingerprints) {
                report({ScanEvent::Kind::cacheHit, {}, 0});
                if (fingerprints.empty()) return {};
                return {WaveformBars(std::move(heights))};
            }
        }
    }

    // Scan. The meeting's length comes from the file headers, so every value goes straight into
    // its bar: nothing per frame is kept.
    double duration = 0;
    for (const auto& t : tracks) {
        if (t.fingerprint.sampleRate > 0) {
            duration = std::max(duration, t.manifest.startOffsetSeconds +
                                              static_cast<double>(t.fingerprint.frameCount) / t.fingerprint.sampleRate);
        }
    }
    PeakBinner total(duration, barCount_);
    int kept = 0;
    std::vector<float> buffer;
    for (const auto& t : tracks) {
        SF_INFO info;
        auto file = openSoundFileForReading(t.manifest.file, info);
        if (!file || info.channels < 1) continue;
        report({ScanEvent::Kind::audioRead, t.fingerprint.filename, readFrames});
        buffer.resize(static_cast<std::size_t>(readFrames) * static_cast<std::size_t>(info.channels));
        PeakBinner track(duration, barCount_); // merged only when the track reads without error
        std::int64_t index = 0;
        bool failed = false;
        while (index < info.frames) {
            const sf_count_t wanted = std::min<sf_count_t>(readFrames, info.frames - index);
            const sf_count_t got = sf_readf_float(file.get(), buffer.data(), wanted);
            if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
                failed = true;
                break;
            }
            if (got <= 0) break;
            for (sf_count_t i = 0; i < got; ++i) {
                float peak = 0;
                for (int c = 0; c < info.channels; ++c) {
                    const float v = std::fabs(buffer[static_cast<std::size_t>(i * info.channels + c)]);
                    if (!std::isnan(v)) peak = std::max(peak, v);
                }
                track.add(t.manifest.startOffsetSeconds, info.samplerate, index + i, peak);
            }
            index += got;
        }
        if (failed || (index == 0 && info.frames != 0)) continue;
        total.merge(track.bars());
        ++kept;
    }
    if (kept == 0) return {};

    auto heights = barCount_ > 0 && duration > 0 ? total.normalised() : std::vector<float>(static_cast<std::size_t>(barCount_), 0.0f);
    WaveformBars bars(heights);
    Json record{{"version", 1}, {"barCount", barCount_}, {"heights", bars.heights}, {"tracks", Json::array()}};
    for (const auto& f : fingerprints) record["tracks"].push_back(encode(f));
    writeFileAtomically(cacheFile, record.dump());
    report({ScanEvent::Kind::cacheWrite, {}, 0});
    return {bars};
}

} // namespace vellumo
