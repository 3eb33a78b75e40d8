/*
 * Lists capture devices, matches the stored choice against such a list, and reports when the list
 * may be outdated. Events arrive through the connection's subscription and are passed to a serial
 * queue, where the handler runs. The handler gets no details, so it has to fetch the list again
 * itself.
 */
#include "audio/AudioInputDevices.h"

#include "audio/pulse/PulseConnection.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"

namespace vellumo {

std::vector<AudioInputDevice> AudioInputDevices::all(PulseConnection& connection)
{
    std::vector<AudioInputDevice> devices;
    try {
        for (const auto& source : connection.sources()) {
            if (source.monitorOfSink || source.name.empty() || source.description.empty()) continue;
            if (source.format.channelCount < 1) continue;
            devices.push_back({source.index, source.name, source.description});
        }
    } catch (const PulseError&) {
        // An error drops the devices gathered so far too.
        return {};
    }
    return devices;
}

MicrophoneSelection AudioInputDevices::resolve(const std::optional<std::string>& storedUID,
                                               const std::vector<AudioInputDevice>& devices)
{
    if (!storedUID || storedUID->empty()) return MicrophoneSelection::systemDefault();
    for (const auto& device : devices) {
        if (device.uid == *storedUID) return {MicrophoneSelection::Kind::device, device, {}};
    }
    // The stored UID is carried along so the caller can tell a disconnected microphone from no
    // choice at all.
    return {MicrophoneSelection::Kind::missing, std::nullopt, *storedUID};
}

DeviceListObservation::DeviceListObservation(const std::optional<std::string>& server, std::function<void()> handler)
    : queue_(std::make_unique<SerialExecutor>(SharedQueues::audioDevices))
{
    connection_ = PulseConnection::connect(server, "Vellumo device list");
    SerialExecutor* queue = queue_.get();
    // Each posted task shares ownership of the handler, so it stays alive until the last task is
    // done.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    // Sources coming and going change the list; a server change may be a new default input.
    connection_->subscribe([queue, shared](PulseEventFacility facility, PulseEventType type, std::uint32_t) {
        // Changes to an existing source, such as its volume, are ignored because they neither add
        // nor remove a device.
        const bool listChanged = facility == PulseEventFacility::source && type != PulseEventType::changed;
        if (listChanged || facility == PulseEventFacility::server) queue->post([shared] { (*shared)(); });
    });
}

DeviceListObservation::~DeviceListObservation()
{
    // The connection goes first so no event is posted to a queue that is finishing.
    connection_.reset();
    queue_.reset();
}

} // namespace vellumo
