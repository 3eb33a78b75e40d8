#include "transcription/LiveTranscriptStatus.h"

#include <cmath>

namespace vellumo {

LiveTranscriptStatus LiveTranscriptStatus::from(const LiveTranscriptUpdate& update)
{
    if (update.stopped)
        return of(Kind::unavailable);
    if (update.waitingForModel)
        return of(Kind::waitingForModel);
    if (update.pausedForPower)
        return of(Kind::pausedOnBattery);
    if (update.behindSeconds >= 90) {
        double minutes = std::ceil(update.behindSeconds / 60);
        // An infinite lag still shows as far behind rather than overflowing.
        return behind(minutes < 1e6 ? static_cast<int>(minutes) : 1'000'000);
    }
    return of(Kind::live);
}

} // namespace vellumo
