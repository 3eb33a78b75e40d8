#include "pipeline/TranscriptionHandOff.h"

#include "settings/Settings.h"
#include "pipeline/TranscriptionCoordinator.h"

namespace vellumo {

TranscriptionHandOff::TranscriptionHandOff(TranscriptionCoordinator& transcription, SettingsStore& defaults, Hooks hooks)
    : transcription_(transcription), defaults_(defaults), hooks_(std::move(hooks))
{
}

bool TranscriptionHandOff::canTranscribeLive()
{
    return TranscriptionCoordinator::canTranscribeLive(defaults_);
}

bool TranscriptionHandOff::startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>& tracks,
                                     StartOffsets startOffsets)
{
    return transcription_.startLive(folder, tracks, std::move(startOffsets)).get();
}

void TranscriptionHandOff::finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue)
{
    // Ends the live session (if one runs) and queues the recording first; only a finalised
    // recording has tracks worth transcribing. The coordinator drains on its own.
    const bool queue = finalised && enqueue && Settings::transcriptionEnabled(defaults_);
    (void)transcription_.finishLive(folder, finalised, queue);
}

void TranscriptionHandOff::setRecording(bool recording)
{
    if (hooks_.setRecording) hooks_.setRecording(recording);
}

void TranscriptionHandOff::reloadIndex()
{
    if (hooks_.reloadIndex) hooks_.reloadIndex();
}

void TranscriptionHandOff::drainFollowUps(const std::filesystem::path& root)
{
    if (hooks_.drainFollowUps) hooks_.drainFollowUps(root);
}

} // namespace vellumo
