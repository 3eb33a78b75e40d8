#pragma once

#include <functional>

namespace vellumo {

class SettingsStore;

// What the system promises about transcription when a recording is announced.
enum class TranscriptionPromise { notPromised, now, whenPluggedIn };

struct TranscriptionPromises {
    // From "transcriptionEnabled" (default on) and "llmCorrectionRequiresPower" (default off,
    // the setting that pauses background work on battery); `isOnMainsPower` is asked only when
    // both are on.
    static TranscriptionPromise current(const SettingsStore& store, const std::function<bool()>& isOnMainsPower);
};

} // namespace vellumo
