#pragma once

#include "detection/MeetingDetectionDiagnostic.h"
#include "foundation/SerialExecutor.h"

#include <functional>

namespace vellumo {

// Hands each recorded diagnostic, with its time, to one handler: asynchronously,
// in order, one at a time, on its own executor.
class MeetingDetectionDiagnosticSink {
public:
    using Handler = std::function<void(const MeetingDetectionDiagnostic&, SystemTime)>;


    explicit MeetingDetectionDiagnosticSink(Handler handler);

    // Copies both and returns at once. Callable from any thread.
    void record(MeetingDetectionDiagnostic diagnostic, SystemTime timestamp);

    // Waits until every diagnostic recorded so far has reached the handler.
    void drain() { queue_.drain(); }

private:
    Handler handler_;
    SerialExecutor queue_; // last: destroyed first, finishing queued work while the handler still exists
};

} // namespace vellumo
