/*
 * Reports sleep and wake from logind and holds a delay lock so that sleep waits for the
 * application. `start` subscribes to the signal, takes the lock and then hands the connection to
 * the watch thread, where `onPrepareForSleep` runs. Before sleep the handler is told and the lock
 * stays until `readyToSleep` drops it; on wake a new one is taken. The mutex guards the
 * descriptor, which the watch thread and callers both change.
 */
#include "platform/SystemSleepWatcher.h"

#include "platform/SystemBus.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

namespace vellumo {

namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr std::uint64_t logindCallTimeoutMicroseconds = 2'000'000;

// A delay lock on sleep: the descriptor logind hands out, ours to close. -1 when refused.
int takeDelayInhibitor(sd_bus* bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (sd_bus_call_method(bus, logind, managerPath, managerInterface, "Inhibit", &error, &reply, "ssss", "sleep",
                           "Vellumo", "Finishing an automatic recording", "delay") >= 0) {
        int received = -1;
        if (sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0)
            fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3); // the message owns the one it carries
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return fd;
}

struct Watch {
    SystemSleepWatcher::Handler handler;
    std::function<void(sd_bus*)> retake;
};

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    int goingToSleep = 0;
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;
    auto* watch = static_cast<Watch*>(userdata);
    // The lock is taken again before the handler hears of the wake, so a handler that calls
    // `readyToSleep` releases the new lock and not an old one.
    if (!goingToSleep) watch->retake(sd_bus_message_get_bus(message));
    watch->handler(goingToSleep != 0);
    return 0;
}

} // namespace

SystemSleepWatcher::SystemSleepWatcher(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

SystemSleepWatcher::~SystemSleepWatcher() { stop(); }

bool SystemSleepWatcher::start(Handler handler)
{
    stop();
    SystemBus::Connection bus = SystemBus::open(busAddress_, SystemBus::Kind::system);
    if (!bus) return false;
    sd_bus_set_method_call_timeout(bus.get(), logindCallTimeoutMicroseconds);
    auto watch = std::make_shared<Watch>(Watch{std::move(handler), [this](sd_bus* b) {
                                                   const int fd = takeDelayInhibitor(b);
                                                   std::lock_guard lock(mutex_);
                                                   inhibitor_.reset(fd);
                                               }});
    sd_bus_slot* slot = nullptr;
    // The match is in place before the inhibitor is taken, so no sleep after `start` is missed.
    if (sd_bus_match_signal(bus.get(), &slot, logind, managerPath, managerInterface, "PrepareForSleep",
                            onPrepareForSleep, watch.get()) < 0)
        return false;
    const int fd = takeDelayInhibitor(bus.get());
    if (fd < 0) {
        sd_bus_slot_unref(slot);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        inhibitor_.reset(fd);
    }
    // The closure keeps `watch` alive, because the match holds only a plain pointer to it.
    thread_.start([bus = std::shared_ptr<sd_bus>(bus.release(), SystemBus::Closer()), slot, watch](int wakeFd) {
        SystemBus::serveSignals(bus.get(), wakeFd);
        sd_bus_slot_unref(slot);
    });
    return true;
}

void SystemSleepWatcher::stop()
{
    // The thread is stopped before the lock is released: a wake handled afterwards would take a
    // new lock that nobody drops.
    thread_.stop();
    readyToSleep();
}

void SystemSleepWatcher::readyToSleep()
{
    std::lock_guard lock(mutex_);
    inhibitor_.reset();
}

bool SystemSleepWatcher::holdsInhibitor() const
{
    std::lock_guard lock(mutex_);
    return inhibitor_.valid();
}

} // namespace vellumo
