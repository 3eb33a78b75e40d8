#pragma once

#include "audio/AudioBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace vellumo {

// The sound server refused or lost us; the text is libpulse's.
class PulseError : public std::runtime_error {
public:
    PulseError(const std::string& what, int code);
    // libpulse's error number (PA_ERR_…); 0 when none applies.
    int code() const { return code_; }
    // The server denied access (as opposed to being absent or failing).
    bool isAccessDenied() const;

private:
    int code_;
};

struct PulseServerInfo {
    std::string defaultSinkName;
    std::string defaultSourceName;
    std::string serverName;
};

struct PulseSourceInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    AudioFormat format;
    // The sink this source monitors; none for a real input.
    std::optional<std::uint32_t> monitorOfSink;
};

struct PulseSinkInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    AudioFormat format;
    std::string monitorSourceName;
};

// One playback stream (sink input) or record stream (source output) and what its
// client said about itself.
struct PulseStreamInfo {
    std::uint32_t index = 0;
    // The sink or source it plays to or records from.
    std::uint32_t device = 0;
    bool corked = false;
    // "application.process.id", "application.process.binary", "application.name"; empty when absent.
    std::string processID;
    std::string processBinary;
    std::string applicationName;
};

// What changed on the server, from its event subscription.
enum class PulseEventFacility { sink, source, server, other };
enum class PulseEventType { added, changed, removed };

// One connection to the sound server, on a threaded main loop owned by this object. Every
// call into libpulse happens with the loop's lock held; callbacks run on the loop's thread
// with the lock held, so taking the lock also waits for any callback in progress.
class PulseConnection {
public:
    using EventHandler = std::function<void(PulseEventFacility, PulseEventType, std::uint32_t index)>;

    // The client property naming which of the program's connections a client is (`clientName`).
    static constexpr const char* connectionProperty = "vellumo.connection";

    // Connects to `server` (the user's default server when none) and waits until the
    // connection is ready. The server knows the client as the application, with its icon.
    // Throws PulseError.
    static std::shared_ptr<PulseConnection> connect(const std::optional<std::string>& server,
                                                    const std::string& clientName,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the loop's lock. Must not be taken on the loop's own thread (callbacks hold it already).
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // True while the connection is ready; false once the server went away or refused us.
    bool isReady() const;
    // Whether the caller runs on the loop's thread (inside a callback).
    bool isLoopThread() const;

    // Queries, each waiting for the server's answer. Throw PulseError when the connection fails.
    PulseServerInfo serverInfo();
    std::vector<PulseSourceInfo> sources();
    std::vector<PulseSinkInfo> sinks();
    std::vector<PulseStreamInfo> sinkInputs();
    std::vector<PulseStreamInfo> sourceOutputs();

    // Subscribes to sink, source and server events. The handler runs on the loop's thread
    // with the lock held and must not call the blocking queries above.
    void subscribe(EventHandler handler);
    // Called once on the loop's thread when the connection fails or the server goes away.
    void onFailure(std::function<void()> handler);
    // Ends the connection as if the server had dropped it: the failure handler runs and the
    // streams on it fail, so their owners build again on a new connection. Not on the loop's
    // thread.
    void close();

    // For the objects built on the connection (streams); lock held.
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }

private:
    PulseConnection();
    static void stateCallback(pa_context* context, void* self);
    static void eventCallback(pa_context* context, int facilityAndType, std::uint32_t index, void* self);
    void checkReady() const; // lock held

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    EventHandler eventHandler_;
    std::function<void()> failureHandler_;
    bool failureReported_ = false;
};

} // namespace vellumo
