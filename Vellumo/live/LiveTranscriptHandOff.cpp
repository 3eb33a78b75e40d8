#include "live/LiveTranscriptHandOff.h"

#include "settings/Settings.h"

namespace vellumo {

LiveTranscriptHandOff::LiveTranscriptHandOff(std::shared_ptr<RecordingHandOff> next, LiveTranscriptModel& live,
                                             SettingsStore& defaults, Hooks hooks)
    : next_(std::move(next)), live_(live), defaults_(defaults), hooks_(std::move(hooks))
{
}

void LiveTranscriptHandOff::setRecording(bool recording)
{
    next_->setRecording(recording);
    // A recording without live tracks: the switch says why.
    if (recording && !next_->canTranscribeLive()) {
        live_.setUnavailable(Settings::transcriptionEnabled(defaults_) ? LiveSwitchUnavailable::needsWhisper
                                                                       : LiveSwitchUnavailable::transcriptionOff);
    }
}

bool LiveTranscriptHandOff::startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>& tracks,
                                      StartOffsets startOffsets)
{
    const std::string session = folder.filename().string();
    live_.begin(session, hooks_.startedAt ? hooks_.startedAt() : std::chrono::system_clock::now());
    const bool started = next_->startLive(folder, tracks, std::move(startOffsets));
    if (!started) live_.markUnavailable(session);
    if (hooks_.loadKnownVoices) hooks_.loadKnownVoices(session);
    return started;
}

void LiveTranscriptHandOff::finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue)
{
    next_->finishLive(folder, finalised, enqueue);
    const std::string session = folder.filename().string();
    if (live_.session()() != session) {
        live_.setUnavailable(std::nullopt);
        return;
    }
    live_.endRecording();
    // Only a finalised recording that will be transcribed keeps its lines until then.
    if (!finalised || !Settings::transcriptionEnabled(defaults_) || !live_.isOn()()) live_.reset();
}

} // namespace vellumo
