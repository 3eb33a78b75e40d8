#pragma once

#include "foundation/Observed.h"

namespace vellumo {

// Whether a recording runs and whether transcription is busy, for the actions that must
// wait meanwhile. Main thread only; each flag tells its observers only when it changes.
class TranscriptionStatusModel {
public:
    const Observed<bool>& isRecording() const { return isRecording_; }
    const Observed<bool>& isTranscribing() const { return isTranscribing_; }
    void setRecording(bool value) { isRecording_.set(value); }
    void setTranscribing(bool value) { isTranscribing_.set(value); }
    bool isBusy() const { return isRecording_() || isTranscribing_(); }

private:
    Observed<bool> isRecording_{false};
    Observed<bool> isTranscribing_{false};
};

} // namespace vellumo
