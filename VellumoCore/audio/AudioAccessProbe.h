#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vellumo {

// What the sound server allows. Linux has no capture-permission prompt: the microphone is
// "authorised" when the server accepts our connection and offers a capture source, "denied"
// when it refuses us; system audio is available when the default output has a monitor source.
struct AudioAccess {
    enum class Microphone { authorised, noCaptureSource, denied, noServer };
    enum class SystemAudio { available, noMonitor, denied, noServer };

    Microphone microphone = Microphone::noServer;
    SystemAudio systemAudio = SystemAudio::noServer;

    bool operator==(const AudioAccess&) const = default;
};

// Asks the sound server; tests inject their own answers.
class AudioAccessProbe {
public:
    virtual ~AudioAccessProbe() = default;
    virtual AudioAccess probe() = 0;
};

// The real probe over libpulse (PulseAudio, or PipeWire's pulse server).
class PulseAccessProbe : public AudioAccessProbe {
public:
    // `server` as libpulse takes it ("unix:/path"); none: the user's default server.
    explicit PulseAccessProbe(std::optional<std::string> server = std::nullopt,
                              std::chrono::milliseconds timeout = std::chrono::seconds(3));
    AudioAccess probe() override;

private:
    std::optional<std::string> server_;
    std::chrono::milliseconds timeout_;
};

} // namespace vellumo
