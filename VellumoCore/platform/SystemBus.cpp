#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

namespace vellumo {

void SystemBus::Closer::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }

SystemBus::Connection SystemBus::open(const std::optional<std::string>& address, Kind kind)
{
    sd_bus* bus = nullptr;
    int r = 0;
    if (address) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address->c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    } else {
        r = kind == Kind::user ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return Connection(bus);
}

} // namespace vellumo
