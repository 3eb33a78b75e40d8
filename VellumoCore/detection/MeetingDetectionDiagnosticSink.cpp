/*
 * Posts each diagnostic to a serial queue, where the handler is called, so a slow handler does not
 * hold up the recording thread.
 */
#include "detection/MeetingDetectionDiagnosticSink.h"

#include "foundation/SharedQueues.h"

namespace vellumo {

MeetingDetectionDiagnosticSink::MeetingDetectionDiagnosticSink(Handler handler)
    : handler_(std::move(handler)), queue_(SharedQueues::meetingDetectionDiagnostics)
{
}

void MeetingDetectionDiagnosticSink::record(MeetingDetectionDiagnostic diagnostic, SystemTime timestamp)
{
    queue_.post([this, diagnostic = std::move(diagnostic), timestamp] {
        // Calling an empty std::function would throw; such a sink drops its diagnostics here.
        if (handler_) handler_(diagnostic, timestamp);
    });
}

} // namespace vellumo
