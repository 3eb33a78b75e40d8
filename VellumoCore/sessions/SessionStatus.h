#pragma once

#include <string_view>

namespace vellumo {

// The transcription state a session folder's files show.
enum class SessionStatus {
    pending,   // no transcript, no failure or cancellation recorded
    done,      // "transcript.json" exists
    failed,    // "transcribe.failed" exists
    cancelled, // "transcribe.cancelled" exists
};

constexpr std::string_view toString(SessionStatus status)
{
    switch (status) {
    case SessionStatus::pending: return "pending";
    case SessionStatus::done: return "done";
    case SessionStatus::failed: return "failed";
    case SessionStatus::cancelled: return "cancelled";
    }
    return "pending";
}

} // namespace vellumo
