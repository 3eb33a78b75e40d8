#include "notifications/TranscriptionPromise.h"

#include "settings/Settings.h"

namespace vellumo {

TranscriptionPromise TranscriptionPromises::current(const SettingsStore& store, const std::function<bool()>& isOnMainsPower,
                                                    const std::function<bool()>& speechModelReady)
{
    if (!Settings::boolean(Settings::Key::transcriptionEnabled, store, true)) {
        return TranscriptionPromise::notPromised;
    }
    if (speechModelReady && !speechModelReady()) {
        return TranscriptionPromise::whenModelDownloaded;
    }
    if (!Settings::boolean(Settings::Key::llmCorrectionRequiresPower, store, false)) {
        return TranscriptionPromise::now;
    }
    return isOnMainsPower() ? TranscriptionPromise::now : TranscriptionPromise::whenPluggedIn;
}

} // namespace vellumo
