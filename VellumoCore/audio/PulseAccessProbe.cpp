#include "audio/AudioAccessProbe.h"

#include "audio/pulse/PulseConnection.h"

#include <algorithm>

namespace vellumo {

PulseAccessProbe::PulseAccessProbe(std::optional<std::string> server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout)
{
}

AudioAccess PulseAccessProbe::probe()
{
    const AudioAccess denied{AudioAccess::Microphone::denied, AudioAccess::SystemAudio::denied};
    try {
        auto connection = PulseConnection::connect(server_, "Vellumo", timeout_);
        const auto info = connection->serverInfo();
        const auto sources = connection->sources();
        const auto sinks = connection->sinks();

        AudioAccess access;
        const bool captureSource =
            std::any_of(sources.begin(), sources.end(), [](const PulseSourceInfo& s) { return !s.monitorOfSink; });
        access.microphone = captureSource ? AudioAccess::Microphone::authorised : AudioAccess::Microphone::noCaptureSource;
        // System audio is the default output's monitor; it must be a source the server offers.
        const auto output = std::find_if(sinks.begin(), sinks.end(),
                                         [&](const PulseSinkInfo& s) { return s.name == info.defaultSinkName; });
        const bool monitor = output != sinks.end() && !output->monitorSourceName.empty()
                             && std::any_of(sources.begin(), sources.end(), [&](const PulseSourceInfo& s) {
                                    return s.name == output->monitorSourceName;
                                });
        access.systemAudio = monitor ? AudioAccess::SystemAudio::available : AudioAccess::SystemAudio::noMonitor;
        return access;
    } catch (const PulseError& error) {
        return error.isAccessDenied() ? denied : AudioAccess{};
    }
}

} // namespace vellumo
