#include "audio/OpusTrackFile.h"

#include <opusenc.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace vellumo {

// Pages go straight to the file descriptor: a page in a user-space buffer would be lost with
// the process, and the crash bound is a page. libopusenc hands over one whole page per call.
struct OpusTrackFile::Output {
    int fd = -1;
    off_t pagesEnd = 0; // where the last whole page ends
    int error = 0;      // errno of the first write that failed; nothing is written after it

    ~Output()
    {
        if (fd >= 0) ::close(fd);
    }

    static int write(void* data, const unsigned char* bytes, opus_int32 length)
    {
        auto* output = static_cast<Output*>(data);
        if (output->error != 0) return 1;
        const opus_int32 pageLength = length;
        while (length > 0) {
            const ssize_t n = ::write(output->fd, bytes, static_cast<std::size_t>(length));
            if (n < 0) {
                if (errno == EINTR) continue;
                output->error = errno;
                // A full disk leaves part of a page behind: cut it, so the file ends on its last
                // whole page and reads back like any other.
                (void)::ftruncate(output->fd, output->pagesEnd);
                return 1;
            }
            bytes += n;
            length -= static_cast<opus_int32>(n);
        }
        output->pagesEnd += pageLength;
        return 0;
    }

    // The descriptor is ours to close, so that a failing close is reported.
    static int close(void*) { return 0; }
};

namespace {

struct CommentsDeleter {
    void operator()(OggOpusComments* comments) const { ope_comments_destroy(comments); }
};

} // namespace

void OpusTrackFile::EncoderDeleter::operator()(OggOpusEnc* encoder) const { ope_encoder_destroy(encoder); }

OpusTrackFile::OpusTrackFile(std::filesystem::path path, const Settings& settings)
    : path_(std::move(path)), settings_(settings), output_(std::make_unique<Output>())
{
}

OpusTrackFile::~OpusTrackFile()
{
    // Dropped without close (a failure on the way out): the frames since the last page still
    // belong in the file.
    try {
        close();
    } catch (const TrackFileError&) {
    }
}

void OpusTrackFile::check(int result, const char* what)
{
    if (output_->error != 0) {
        throw TrackFileError(fmt::format("cannot write track file: {}", std::strerror(output_->error)));
    }
    if (result != OPE_OK) {
        throw TrackFileError(fmt::format("cannot {} track file: {}", what, ope_strerror(result)));
    }
}

std::unique_ptr<OpusTrackFile> OpusTrackFile::create(const std::filesystem::path& path, const Settings& settings)
{
    if (settings.channelCount < 1 || settings.channelCount > 8) {
        throw TrackFileError(fmt::format("unsupported channel count {}", settings.channelCount));
    }
    std::unique_ptr<OpusTrackFile> track(new OpusTrackFile(path, settings));
    track->output_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (track->output_->fd < 0) {
        throw TrackFileError(fmt::format("cannot create track file: {}", std::strerror(errno)));
    }
    std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
    if (!comments) {
        throw TrackFileError("cannot create track file: out of memory");
    }
    const OpusEncCallbacks callbacks{&Output::write, &Output::close};
    const int family = settings.channelCount <= 2 ? 0 : 1;
    int error = OPE_OK;
    track->encoder_.reset(ope_encoder_create_callbacks(&callbacks, track->output_.get(), comments.get(),
                                                       static_cast<opus_int32>(sampleRate), settings.channelCount,
                                                       family, &error));
    if (!track->encoder_) {
        throw TrackFileError(fmt::format("cannot create track file: {}", ope_strerror(error)));
    }
    OggOpusEnc* encoder = track->encoder_.get();
    // Variable bit rate (the default): silence costs almost nothing, the rate set is the target.
    // The signal type stays automatic: at these rates the encoder codes speech in its MDCT
    // (CELT) mode, where a hint of "voice" pushes it into the linear-prediction modes, which cost
    // about two and a half times the processor time for no gain the transcriber can use.
    track->check(ope_encoder_ctl(encoder, OPUS_SET_BITRATE(settings.bitsPerSecond)), "configure");
    track->check(ope_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(std::clamp(settings.complexity, 0, 10))), "configure");
    // 120 ms packets, the longest Opus has: each packet costs a fixed overhead on top of its
    // audio (libopus asks the processor for its features several times per packet, which is slow
    // in a virtual machine), so long packets save about a tenth of the encoding time over 60 ms.
    track->check(ope_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_120_MS)), "configure");
    // libopusenc holds two seconds back by default to choose frame sizes; a crash would lose
    // them. Encoding each frame as it fills keeps the loss to the page latency.
    track->check(ope_encoder_ctl(encoder, OPE_SET_DECISION_DELAY(0)), "configure");
    const auto pageSamples = static_cast<int>(settings.pageLatencyMs * sampleRate / 1000);
    track->check(ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(std::max(pageSamples, 960))), "configure");
    // Headers first, so a recording killed at once still leaves a valid, empty file.
    track->check(ope_encoder_flush_header(encoder), "write");
    return track;
}

void OpusTrackFile::append(const float* samples, std::size_t frames)
{
    if (!encoder_) {
        throw TrackFileError("track file is closed");
    }
    const auto channels = static_cast<std::size_t>(settings_.channelCount);
    while (frames > 0) {
        const std::size_t n = std::min<std::size_t>(frames, INT_MAX / channels);
        check(ope_encoder_write_float(encoder_.get(), samples, static_cast<int>(n)), "write");
        samples += n * channels;
        frames -= n;
    }
}

void OpusTrackFile::close()
{
    if (!encoder_) {
        return;
    }
    const int drained = ope_encoder_drain(encoder_.get());
    encoder_.reset();
    const int fd = std::exchange(output_->fd, -1);
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    check(drained, "finish");
    if (!closed) {
        throw TrackFileError(fmt::format("cannot close track file: {}", std::strerror(closeError)));
    }
}

} // namespace vellumo
