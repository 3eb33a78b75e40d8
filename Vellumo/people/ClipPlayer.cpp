#include "people/ClipPlayer.h"

#include "common/MainThread.h"

#include "audio/MeetingTracks.h"
#include "audio/SoundFileReading.h"
#include "playback/MeetingAudioOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumo {

std::optional<ClipPlayer::FileInfo> ClipPlayer::probeSoundFile(const std::filesystem::path& file)
{
    SF_INFO info{};
    auto handle = openSoundFileForReading(file, info);
    if (!handle || info.samplerate <= 0) return std::nullopt;
    return FileInfo{static_cast<double>(info.samplerate), static_cast<std::int64_t>(info.frames)};
}

ClipPlayer::ClipPlayer(std::shared_ptr<MeetingAudioOutput> output, MainThread& mainThread, Probe probe)
    : output_(std::move(output)), mainThread_(mainThread), probe_(std::move(probe)),
      alive_(std::make_shared<ClipPlayer*>(this))
{
}

ClipPlayer::~ClipPlayer()
{
    alive_.reset();
    if (output_) output_->stop();
}

void ClipPlayer::play(const VoiceClip& clip, const std::filesystem::path& sessionsRoot, double from)
{
    const auto generation = ++generation_;
    stop();
    const auto info = probe_(sessionsRoot / clip.sessionFolder / clip.audioFile);
    if (!info || !output_) {
        unavailable_.set(true);
        return;
    }
    unavailable_.set(false);
    const double rate = info->sampleRate;
    const double span = static_cast<double>(std::max<std::int64_t>(clip.endMs - clip.startMs, 0));
    const double f = std::isnan(from) ? 0.0 : std::clamp(from, 0.0, 1.0);
    const auto startFrame = static_cast<std::int64_t>(rate * ((f * span + static_cast<double>(clip.startMs)) / 1000.0));
    if (startFrame < 0 || startFrame >= info->frames) {
        unavailable_.set(true);
        return;
    }
    const auto wanted = static_cast<std::int64_t>(rate * ((span - f * span) / 1000.0));
    // Counts stay within what one scheduled segment may hold.
    const std::int64_t limit = std::numeric_limits<std::uint32_t>::max();
    const std::int64_t count = std::min({wanted, info->frames - startFrame, limit});
    if (count <= 0) {
        unavailable_.set(true);
        return;
    }

    TrackSegment segment;
    segment.track = clip.audioFile == MeetingTracks::fileName(MeetingTrack::system) ? MeetingTrack::system
                                                                                   : MeetingTrack::microphone;
    segment.file = sessionsRoot / clip.sessionFolder / clip.audioFile;
    segment.startFrame = startFrame;
    segment.frameCount = count;
    const bool started = output_->start({segment}, [weak = std::weak_ptr<ClipPlayer*>(alive_), generation,
                                                    main = &mainThread_] {
        // Heard on the output's thread; only the newest playback may end itself.
        main->post([weak, generation] {
            if (auto self = weak.lock(); self && (*self)->generation_ == generation) (*self)->stop();
        });
    });
    if (!started) {
        unavailable_.set(true);
        return;
    }
    started_ = true;
    durationSeconds_ = static_cast<double>(count) / rate;
    progressOrigin_ = f;
    playing_.set(clip.id);
    progress_.set(f);
}

void ClipPlayer::stop()
{
    if (started_ && output_) output_->stop();
    started_ = false;
    playing_.set(std::nullopt);
    progress_.set(0);
    unavailable_.set(false);
}

void ClipPlayer::tick()
{
    if (!started_ || durationSeconds_ <= 0 || !output_) return;
    const double heard = output_->elapsed().value_or(0);
    progress_.set(std::min(1.0, progressOrigin_ + heard / durationSeconds_ * (1 - progressOrigin_)));
}

} // namespace vellumo
