#include "platform/NetworkWatcher.h"

#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>

namespace vellumo {

namespace {

constexpr const char* networkManager = "org.freedesktop.NetworkManager";
constexpr const char* networkManagerPath = "/org/freedesktop/NetworkManager";
constexpr std::uint64_t networkManagerCallTimeoutMicroseconds = 2'000'000;

struct NetworkWatch {
    NetworkWatcher::Handler onOnline;
    std::optional<unsigned> state;
};

int onStateChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    std::uint32_t state = 0;
    if (sd_bus_message_read(message, "u", &state) < 0) return 0;
    auto* watch = static_cast<NetworkWatch*>(userdata);
    const bool online = NetworkWatcher::cameOnline(watch->state, state);
    watch->state = state;
    if (online) watch->onOnline();
    return 0;
}

// The manager's state now; none when NetworkManager does not answer.
std::optional<unsigned> currentState(sd_bus* bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t state = 0;
    const int r = sd_bus_get_property_trivial(bus, networkManager, networkManagerPath, networkManager, "State", &error, 'u',
                                              &state);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return state;
}

} // namespace

bool NetworkWatcher::cameOnline(std::optional<unsigned> before, unsigned after)
{
    return after == connectedGlobal && before != connectedGlobal;
}

NetworkWatcher::NetworkWatcher(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

NetworkWatcher::~NetworkWatcher() { stop(); }

bool NetworkWatcher::start(Handler onOnline)
{
    stop();
    SystemBus::Connection bus = SystemBus::open(busAddress_, SystemBus::Kind::system);
    if (!bus) return false;
    sd_bus_set_method_call_timeout(bus.get(), networkManagerCallTimeoutMicroseconds);
    auto watch = std::make_shared<NetworkWatch>(NetworkWatch{std::move(onOnline), std::nullopt});
    sd_bus_slot* slot = nullptr;
    // The match comes before the state is read, so a change in between is not missed; it holds
    // even while NetworkManager is not running, which may start later.
    if (sd_bus_match_signal(bus.get(), &slot, networkManager, networkManagerPath, networkManager, "StateChanged",
                            onStateChanged, watch.get()) < 0)
        return false;
    watch->state = currentState(bus.get());
    thread_.start([bus = std::shared_ptr<sd_bus>(bus.release(), SystemBus::Closer()), slot, watch](int wakeFd) {
        SystemBus::serveSignals(bus.get(), wakeFd);
        sd_bus_slot_unref(slot);
    });
    return true;
}

void NetworkWatcher::stop() { thread_.stop(); }

} // namespace vellumo
