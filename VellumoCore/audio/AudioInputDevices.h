#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class PulseConnection;
class SerialExecutor;

// One capture device of the sound server: a source that is not the monitor of an output.
struct AudioInputDevice {
    std::uint32_t id = 0; // the source's index on the server; changes when it reappears
    std::string uid;      // the source's name: persistent, what the setting stores
    std::string name;     // its description, for people

    bool operator==(const AudioInputDevice&) const = default;
};

// Which microphone a recording uses, resolved from the stored device UID.
struct MicrophoneSelection {
    enum class Kind { device, missing, systemDefault };
    Kind kind = Kind::systemDefault;
    std::optional<AudioInputDevice> device; // for `device`
    std::string uid;                        // for `missing`: the stored UID that is not connected

    static MicrophoneSelection systemDefault() { return {}; }
    bool operator==(const MicrophoneSelection&) const = default;
};

struct AudioInputDevices {
    // The current input devices in the server's order. Any failure only shortens the list; no
    // server at all gives an empty list.
    static std::vector<AudioInputDevice> all(PulseConnection& connection);
    // No (or an empty) stored UID: the system default. Otherwise the first listed device with
    // exactly that UID, or `missing`. UIDs are compared, never ids.
    static MicrophoneSelection resolve(const std::optional<std::string>& storedUID,
                                       const std::vector<AudioInputDevice>& devices);
};

// Watches the device list and the default input. The handler runs on the observation's own
// serial executor ("audio-devices"), once per change the server reports, never at creation.
// It stops when the object goes.
class DeviceListObservation {
public:
    // Throws PulseError when the server cannot be reached.
    DeviceListObservation(const std::optional<std::string>& server, std::function<void()> handler);
    ~DeviceListObservation();
    DeviceListObservation(const DeviceListObservation&) = delete;
    DeviceListObservation& operator=(const DeviceListObservation&) = delete;

private:
    std::unique_ptr<SerialExecutor> queue_;
    std::shared_ptr<PulseConnection> connection_;
};

} // namespace vellumo
