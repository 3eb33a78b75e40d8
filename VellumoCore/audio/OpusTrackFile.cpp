#include "audio/OpusTrackFile.h"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>

namespace vellumo {

namespace {

// libsndfile takes an Opus bit rate as a "compression level": 0 is 256 kbit/s per channel,
// 1 is 6 kbit/s per channel, linear between.
double compressionLevelFor(int bitsPerSecond, int channels)
{
    const double perChannel = static_cast<double>(bitsPerSecond) / std::max(channels, 1);
    return std::clamp(1.0 - (perChannel - 6000.0) / 250000.0, 0.0, 1.0);
}

} // namespace

OpusTrackFile::OpusTrackFile(std::filesystem::path path, const Settings& settings) : path_(std::move(path)), settings_(settings) {}

void OpusTrackFile::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

OpusTrackFile::~OpusTrackFile() = default;

std::unique_ptr<OpusTrackFile> OpusTrackFile::create(const std::filesystem::path& path, const Settings& settings)
{
    if (settings.channelCount < 1 || settings.channelCount > 8) {
        throw TrackFileError(fmt::format("unsupported channel count {}", settings.channelCount));
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = settings.channelCount;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw TrackFileError(fmt::format("cannot create track file: {}", sf_strerror(nullptr)));
    }
    std::unique_ptr<OpusTrackFile> track(new OpusTrackFile(path, settings));
    track->handle_.reset(file);

    // Opus is variable bit rate here already (silence costs almost nothing); the rate set is its target.
    double level = compressionLevelFor(settings.bitsPerSecond, settings.channelCount);
    if (sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
        throw TrackFileError(fmt::format("cannot configure track file: {}", sf_strerror(file)));
    }
    double latency = settings.pageLatencyMs;
    sf_command(file, SFC_SET_OGG_PAGE_LATENCY_MS, &latency, sizeof latency);
    return track;
}

void OpusTrackFile::append(const float* samples, std::size_t frames)
{
    if (!handle_) {
        throw TrackFileError("track file is closed");
    }
    if (frames == 0) {
        return;
    }
    const sf_count_t written = sf_writef_float(handle_.get(), samples, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames) || sf_error(handle_.get()) != SF_ERR_NO_ERROR) {
        throw TrackFileError(fmt::format("cannot write track file: {}", sf_strerror(handle_.get())));
    }
}

void OpusTrackFile::close()
{
    if (!handle_) {
        return;
    }
    const int result = sf_close(handle_.release());
    if (result != 0) {
        throw TrackFileError(fmt::format("cannot close track file: {}", sf_error_number(result)));
    }
}

} // namespace vellumo
