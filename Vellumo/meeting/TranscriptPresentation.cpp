#include "meeting/TranscriptPresentation.h"

namespace vellumo {

TranscriptPresentation::State TranscriptPresentation::make(SessionStatus status,
                                                           const std::optional<SessionActivity>& activity,
                                                           bool transcriptionEnabled, bool loaded, bool documentPresent,
                                                           const std::string& logTail, bool reloading)
{
    switch (status) {
    case SessionStatus::failed: return {State::Failed{logTail}};
    case SessionStatus::cancelled: return {State::Cancelled{}};
    case SessionStatus::done:
        if (!loaded) return {State::Loading{}};
        if (documentPresent) return {State::Ready{}};
        return reloading ? State{State::Loading{}} : State{State::Undecodable{}};
    case SessionStatus::pending:
        if (activity) return {State::Working{*activity}};
        if (reloading) return {State::Loading{}};
        return transcriptionEnabled ? State{State::Waiting{}} : State{State::Disabled{}};
    }
    return {State::Loading{}};
}

} // namespace vellumo
