#include "meeting/MeetingPlayer.h"

#include "playback/PreparedTracks.h"

#include <algorithm>
#include <set>

namespace vellumo {

MeetingPlayer::MeetingPlayer(Services services, std::chrono::milliseconds tickInterval)
    : services_(std::move(services)), tickInterval_(tickInterval), self_(std::make_shared<MeetingPlayer*>(this))
{
}

MeetingPlayer::~MeetingPlayer()
{
    self_.reset();
    if (cancelTick_) cancelTick_();
    if (cancelKeyboardSeek_) cancelKeyboardSeek_();
    services_.output.stop();
}

double MeetingPlayer::clamped(double p) const { return std::min(std::max(duration(), 0.0), std::max(p, 0.0)); }

void MeetingPlayer::load(const std::filesystem::path& folder)
{
    unload();
    availability.set({});
    const std::int64_t number = ++loadGeneration_;
    std::weak_ptr<MeetingPlayer*> weak = self_;
    MainThread& mainThread = services_.mainThread;
    services_.background([weak, folder, number, &mainThread] {
        auto prepared = preparePlayableTracks(folder);
        mainThread.post([weak, number, prepared = std::move(prepared)] {
            const auto alive = weak.lock();
            if (!alive) return;
            MeetingPlayer& player = **alive;
            if (player.loadGeneration_ != number) return;
            std::set<MeetingTrack> present;
            for (const auto& track : prepared) {
                player.files_[track.timing.track] = track.file;
                player.timings_.push_back(track.timing);
                present.insert(track.timing.track);
            }
            double end = 0;
            for (const auto& timing : player.timings_)
                end = std::max(end, timing.startOffsetSeconds + static_cast<double>(timing.frameCount) / timing.sampleRate);
            player.duration.set(end);
            player.availability.set(MeetingAudioAvailability::from(present));
        });
    });
}

void MeetingPlayer::unload()
{
    ++generation_;
    ++loadGeneration_;
    cancelTicks();
    if (cancelKeyboardSeek_) cancelKeyboardSeek_();
    cancelKeyboardSeek_ = nullptr;
    services_.output.stop();
    isPlaying.set(false);
    position.set(0);
    duration.set(0);
    files_.clear();
    timings_.clear();
}

void MeetingPlayer::cancelTicks()
{
    if (cancelTick_) cancelTick_();
    cancelTick_ = nullptr;
}

void MeetingPlayer::startPlayback(double at)
{
    if (!playbackAllowed_ || files_.empty()) return;
    const std::int64_t number = ++generation_;
    services_.output.stop();
    const auto schedules = MeetingPlaybackMath::schedules(timings_, at);
    position.set(clamped(at));
    if (schedules.empty()) {
        isPlaying.set(false);
        return;
    }
    std::vector<TrackSegment> segments;
    for (const auto& schedule : schedules) {
        const auto file = files_.find(schedule.track);
        if (file == files_.end()) continue;
        segments.push_back({schedule.track, file->second, schedule.startFrame, schedule.frameCount, schedule.delaySeconds});
    }
    std::weak_ptr<MeetingPlayer*> weak = self_;
    MainThread& mainThread = services_.mainThread;
    // The output reports the end on its own thread; only the main thread touches the player.
    const bool started = services_.output.start(segments, [weak, number, &mainThread] {
        mainThread.post([weak, number] {
            if (const auto alive = weak.lock()) (*alive)->finished(number);
        });
    });
    if (!started) {
        services_.output.stop();
        isPlaying.set(false);
        return;
    }
    originPosition_ = position();
    fallbackStartedAt_ = services_.clock.continuous();
    isPlaying.set(true);
    cancelTicks();
    scheduleTick();
}

void MeetingPlayer::scheduleTick()
{
    std::weak_ptr<MeetingPlayer*> weak = self_;
    cancelTick_ = services_.timers.after(tickInterval_, [weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        MeetingPlayer& player = **alive;
        player.refreshPosition();
        if (player.isPlaying()) player.scheduleTick();
    });
}

void MeetingPlayer::finished(std::int64_t playback)
{
    if (playback != generation_) return;
    position.set(duration());
    isPlaying.set(false);
    cancelTicks();
}

void MeetingPlayer::refreshPosition()
{
    if (!isPlaying() || cancelKeyboardSeek_) return;
    std::optional<double> elapsed = services_.output.elapsed();
    if (!elapsed && fallbackStartedAt_)
        elapsed = std::chrono::duration<double>(services_.clock.continuous() - *fallbackStartedAt_).count();
    if (!elapsed) return;
    position.set(clamped(originPosition_ + std::max(0.0, *elapsed)));
}

void MeetingPlayer::pause()
{
    refreshPosition();
    services_.output.pause();
    isPlaying.set(false);
    cancelTicks();
}

void MeetingPlayer::seek(double to)
{
    position.set(clamped(to));
    if (isPlaying()) startPlayback(position());
}

void MeetingPlayer::keyboardSeek(double to)
{
    position.set(clamped(to));
    if (cancelKeyboardSeek_) cancelKeyboardSeek_();
    cancelKeyboardSeek_ = nullptr;
    if (!isPlaying()) return;
    std::weak_ptr<MeetingPlayer*> weak = self_;
    cancelKeyboardSeek_ = services_.timers.after(keyboardSeekDelay, [weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        MeetingPlayer& player = **alive;
        player.cancelKeyboardSeek_ = nullptr;
        player.startPlayback(player.position());
    });
}

void MeetingPlayer::playFrom(double at)
{
    position.set(clamped(at));
    startPlayback(position());
}

} // namespace vellumo
