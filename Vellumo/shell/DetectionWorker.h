#pragma once

#include "recording/DetectionCommand.h"

#include "foundation/SerialExecutor.h"

#include <atomic>
#include <memory>

namespace vellumo {

// The sending end of the detection-command stream and the single worker that applies
// its commands to the engine, one at a time and strictly in the order they were sent:
// an enable, a sleep, a wake and a user's stop arriving close together never overtake
// one another. Sending never blocks. After `shutdown` has been applied, or the stream
// finished, nothing more is applied.
class DetectionWorker {
public:
    // Without an engine the commands are taken in order and dropped.
    explicit DetectionWorker(std::shared_ptr<MeetingDetectionControl> engine);
    ~DetectionWorker();
    DetectionWorker(const DetectionWorker&) = delete;
    DetectionWorker& operator=(const DetectionWorker&) = delete;

    // Gives the worker its engine once it exists; commands sent earlier still reach it, in order.
    void attach(std::shared_ptr<MeetingDetectionControl> engine);
    void send(DetectionCommand command);
    // Ends the stream: commands sent later are ignored; those already sent still run.
    void finish();
    // Waits until every command sent so far was applied or dropped.
    void drain();

    bool hasEnded() const { return ended_.load(); }

private:
    void apply(DetectionCommand command);

    std::shared_ptr<MeetingDetectionControl> engine_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> ended_{false};
    SerialExecutor executor_{"app.detection-commands"};
};

} // namespace vellumo
