/*
 * Opens sd-bus connections and runs the dispatch loop for threads that only listen.
 */
#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

#include <poll.h>

#include <cerrno>

namespace vellumo {

void SystemBus::Closer::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }

SystemBus::Connection SystemBus::open(const std::optional<std::string>& address, Kind kind)
{
    sd_bus* bus = nullptr;
    int r = 0;
    if (address) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address->c_str());
        // Makes `sd_bus_start` introduce itself to the bus daemon, without which the daemon would
        // not route messages for this connection.
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    } else {
        r = kind == Kind::user ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    }
    if (r < 0) {
        // `bus` may still be null here, which `sd_bus_unref` accepts.
        sd_bus_unref(bus);
        return nullptr;
    }
    return Connection(bus);
}

void SystemBus::serveSignals(sd_bus* bus, int wakeFd)
{
    while (true) {
        int r = 0;
        // Handles everything already queued before sleeping, since `poll` sees only the socket and
        // not messages sd-bus has read from it.
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) return; // the bus went away
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
    }
}

} // namespace vellumo
