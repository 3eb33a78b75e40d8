#pragma once

#include "foundation/SerialExecutor.h"
#include "mcp/HTTPListener.h"

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace vellumo {

class Store;

// The MCP server the application starts and stops: a loopback listener on the first
// free port of its range, answering every request through an MCPProtocolServer.
// Start and stop run one at a time on its executor.
class MCPService {
public:
    static constexpr PortRange defaultPorts{3927, 3936};

    // A connectionLimit of 0 takes the listener's default.
    MCPService(std::shared_ptr<Store> store, std::string token, PortRange ports = defaultPorts,
               HTTPTimeouts timeouts = {}, std::size_t connectionLimit = 0);
    ~MCPService();
    MCPService(const MCPService&) = delete;
    MCPService& operator=(const MCPService&) = delete;

    // The bound port; the running port when already started. Fails with
    // HTTPListenerError (noAvailablePort), leaving the service stopped.
    std::future<int> start();
    // Stopping a stopped service does nothing.
    std::future<void> stop();
    std::optional<int> boundPort();

private:
    std::shared_ptr<Store> store_;
    std::string token_;
    PortRange ports_;
    HTTPTimeouts timeouts_;
    std::size_t connectionLimit_ = 0;
    std::unique_ptr<HTTPListener> listener_;
    std::optional<int> boundPort_;
    // Declared last: queued work finishes before the listener goes.
    SerialExecutor executor_{"app.vellumo.mcp-service"};
};

} // namespace vellumo
