#pragma once

#include "foundation/SerialExecutor.h"
#include "mcp/HTTPListener.h"
#include "mcp/MCPTokenStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellumo {

class MCPService;
class SecretStore;
class Store;

// Switches the loopback MCP server on and off for the application and shows its
// condition. Every start, stop and rotation is a piece of work tagged with a
// generation; work runs one piece at a time on the model's executor, and only the
// work of the latest generation changes what the user sees. A stale start that still
// brought a server up stops it again.
class MCPServerModel {
public:
    struct Status {
        enum class Kind { off, starting, running, failed };
        Kind kind = Kind::off;
        int port = 0;         // running
        std::string message;  // failed: why, for the user

        static Status off() { return {}; }
        static Status starting() { return {Kind::starting, 0, {}}; }
        static Status running(int port) { return {Kind::running, port, {}}; }
        static Status failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        bool operator==(const Status&) const = default;
    };

    // The opened archive store, or none while the index is not open.
    using StoreProvider = std::function<std::shared_ptr<Store>()>;

    MCPServerModel(StoreProvider openedStore, SecretStore& secrets, PortRange ports = {3927, 3936},
                   MCPTokenStore::Generator generateToken = {});
    ~MCPServerModel();
    MCPServerModel(const MCPServerModel&) = delete;
    MCPServerModel& operator=(const MCPServerModel&) = delete;

    // Starts or stops the server as new work; any older work becomes stale.
    void apply(bool enabled);
    // Replaces the stored token; a server that is not off restarts with it.
    void rotateToken();
    // Stops the server and waits until it is stopped.
    void shutdown();

    Status status() const;
    // The token in use (shown in the settings); none before the first start.
    std::optional<std::string> token() const;
    // Called on the model's executor after the status or the token changed.
    void setOnChange(std::function<void()> onChange);
    // Returns once all work queued so far has run.
    void waitUntilIdle();

private:
    void startServer(std::uint64_t generation);
    void stopServer(std::uint64_t generation);
    bool isCurrent(std::uint64_t generation) const { return generation_.load() == generation; }
    void setStatus(Status status);
    void setToken(std::optional<std::string> token);

    StoreProvider openedStore_;
    MCPTokenStore tokens_;
    PortRange ports_;
    mutable std::mutex mutex_; // guards status_, token_, onChange_ for readers on other threads
    Status status_;
    std::optional<std::string> token_;
    std::function<void()> onChange_;
    std::unique_ptr<MCPService> service_;
    std::atomic<std::uint64_t> generation_{0};
    // Declared last: queued work finishes while everything it touches still exists.
    SerialExecutor executor_{"app.vellumo.mcp-server-model"};
};

} // namespace vellumo
