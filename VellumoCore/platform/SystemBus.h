#pragma once

#include <memory>
#include <optional>
#include <string>

typedef struct sd_bus sd_bus;

namespace vellumo {

// A client connection to a D-Bus bus (sd-bus from libsystemd), flushed and closed when dropped.
struct SystemBus {
    enum class Kind { user, system };

    struct Closer {
        void operator()(sd_bus* bus) const;
    };
    using Connection = std::unique_ptr<sd_bus, Closer>;

    // The bus at `address` when one is given (a private bus in tests), else the default bus
    // of `kind`; nothing when it cannot be reached.
    static Connection open(const std::optional<std::string>& address, Kind kind);
    // Dispatches the signals that arrive on `bus` to their matches until `wakeFd` becomes
    // readable or the bus goes away. For a watcher's thread that makes no calls of its own.
    static void serveSignals(sd_bus* bus, int wakeFd);
};

} // namespace vellumo
