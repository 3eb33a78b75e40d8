#pragma once

#include <functional>

namespace vellumo {

class SettingsStore;

// What the system promises about transcription when a recording is announced.
enum class TranscriptionPromise { notPromised, now, whenPluggedIn, whenModelDownloaded };

struct TranscriptionPromises {
    // From "transcriptionEnabled" (default on) and "llmCorrectionRequiresPower" (default off,
    // the setting that pauses background work on battery); `isOnMainsPower` is asked only when
    // both are on. With transcription on, a speech model that is not downloaded (when
    // `speechModelReady` is given) promises transcription only once it is.
    static TranscriptionPromise current(const SettingsStore& store, const std::function<bool()>& isOnMainsPower,
                                        const std::function<bool()>& speechModelReady = {});
};

} // namespace vellumo
