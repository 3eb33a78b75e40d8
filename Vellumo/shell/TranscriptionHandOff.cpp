/*
 * Passes the recording road's reports on: a finished recording goes to the transcription
 * coordinator, the rest to optional hooks, where an empty one is skipped.
 */
#include "TranscriptionHandOff.h"

#include "settings/Settings.h"
#include "transcription/TranscriptionCoordinator.h"

namespace vellumo {

// The coordinator and the settings are kept as references, so both must outlive this object.
// Keeping the settings lets finishLive() read the transcription switch anew for each recording.
TranscriptionHandOff::TranscriptionHandOff(TranscriptionCoordinator& transcription, SettingsStore& defaults, Hooks hooks)
    : transcription_(transcription), defaults_(defaults), hooks_(std::move(hooks))
{
}

void TranscriptionHandOff::finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue)
{
    // Only a finalised recording has tracks worth transcribing; the coordinator drains on its own.
    if (finalised && enqueue && Settings::transcriptionEnabled(defaults_)) transcription_.enqueueIfAbsent(folder, false);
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
