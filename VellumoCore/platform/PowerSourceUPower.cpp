/*
 * Asks UPower over D-Bus whether the computer runs on battery, and watches for changes. The two
 * jobs use separate connections: `onBattery` keeps one for reads behind a mutex, while `subscribe`
 * opens another and hands it to the watch thread, which owns it from then on. On that thread
 * sd-bus runs the two match callbacks. Both call `notify` without passing a value, so the listener
 * has to read the state anew.
 */
#include "platform/PowerSourceUPower.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <poll.h>

namespace vellumo {

namespace {

constexpr const char* service = "org.freedesktop.UPower";
constexpr const char* objectPath = "/org/freedesktop/UPower";
constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

struct Subscription {
    std::function<void()> notify;
};

// The signal's first argument names the interface whose properties changed, so changes on other
// interfaces of the object are ignored. Returning 0 lets sd-bus go on to other handlers.
int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) >= 0 && interface && std::strcmp(interface, service) == 0) {
        static_cast<Subscription*>(userdata)->notify();
    }
    return 0;
}

int onOwnerChanged(sd_bus_message*, void* userdata, sd_bus_error*)
{
    static_cast<Subscription*>(userdata)->notify();
    return 0;
}

} // namespace

PowerSourceUPower::PowerSourceUPower(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

PowerSourceUPower::~PowerSourceUPower() { thread_.stop(); }

PowerSourceUPower::Bus PowerSourceUPower::connect() const
{
    Bus bus = SystemBus::open(busAddress_, SystemBus::Kind::system);
    if (bus)
        sd_bus_set_method_call_timeout(bus.get(), callTimeoutMicroseconds);
    return bus;
}

std::optional<bool> PowerSourceUPower::onBattery()
{
    std::lock_guard lock(queryMutex_);
    if (!queryBus_) {
        queryBus_ = connect();
        if (!queryBus_) {
            return std::nullopt;
        }
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a D-Bus boolean as an int, so a `bool` here would be too small for what it
    // writes.
    int value = 0;
    const int r = sd_bus_get_property_trivial(queryBus_.get(), service, objectPath, service, "OnBattery", &error, 'b',
                                              &value);
    sd_bus_error_free(&error);
    if (r < 0) {
        queryBus_.reset(); // a broken connection is not reused
        return std::nullopt;
    }
    return value != 0;
}

bool PowerSourceUPower::subscribe(std::function<void()> notify)
{
    thread_.stop();
    Bus bus = connect();
    if (!bus) {
        return false;
    }
    auto subscription = std::make_unique<Subscription>(Subscription{std::move(notify)});
    sd_bus_slot* propertiesSlot = nullptr;
    sd_bus_slot* ownerSlot = nullptr;
    // The matches are in place when these calls return, so no change after `subscribe` is missed.
    const std::string ownerRule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='")
                                  + service + "'";
    if (sd_bus_match_signal(bus.get(), &propertiesSlot, nullptr, objectPath, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", onPropertiesChanged, subscription.get()) < 0
        || sd_bus_add_match(bus.get(), &ownerSlot, ownerRule.c_str(), onOwnerChanged, subscription.get()) < 0) {
        sd_bus_slot_unref(propertiesSlot);
        sd_bus_slot_unref(ownerSlot);
        return false;
    }

    // `std::function` needs a copyable callable, hence the shared pointers. Moving the
    // subscription into one leaves its address unchanged, so the pointer registered with both
    // matches stays valid.
    thread_.start([bus = std::shared_ptr<sd_bus>(bus.release(), SystemBus::Closer()), propertiesSlot, ownerSlot,
                   subscription = std::shared_ptr<Subscription>(std::move(subscription))](int wakeFd) {
        while (true) {
            int r = 0;
            // Empties sd-bus's own queue first: messages it has already read would not make the
            // socket readable, and `poll` could sleep on them.
            while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
            }
            if (r < 0) {
                break; // the bus went away
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0}};
            std::uint64_t usec = 0;
            int timeout = -1;
            if (sd_bus_get_timeout(bus.get(), &usec) > 0 && usec != UINT64_MAX) {
                timeout = 1000; // a pending reply has a deadline; look again soon
            }
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                break;
            }
        }
        // Each slot holds a reference to the bus, so the bus could not be freed while they remain.
        sd_bus_slot_unref(propertiesSlot);
        sd_bus_slot_unref(ownerSlot);
    });
    return true;
}

void PowerSourceUPower::unsubscribe() { thread_.stop(); }

} // namespace vellumo
