#pragma once

#include "mcp/HTTPConnection.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vellumo {

// A closed range of TCP ports, tried lowest first.
struct PortRange {
    int first = 0;
    int last = 0;
    bool operator==(const PortRange&) const = default;
};

class HTTPListenerError : public std::runtime_error {
public:
    enum class Kind { noAvailablePort };
    explicit HTTPListenerError(Kind kind) : std::runtime_error("no port of the range could be bound"), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The loopback TCP server under the MCP interface: binds 127.0.0.1 on the first free
// port of a range and serves each accepted connection once (HTTPConnection). One I/O
// thread runs the sockets; handlers run on a small pool of their own. At most
// maxConnections are read and served at a time; connections beyond them wait unread
// in a queue, oldest first, and when the queue is full too a newcomer is told 503
// with Retry-After. The connection timeouts keep every place turning over, so a peer
// that holds connections open without finishing its requests delays others by about
// a second, never shuts them out. A listener is started once; make a new one to
// listen again.
class HTTPListener {
public:
    using Handler = HTTPConnection::Handler;
    using Dispatch = HTTPConnection::Dispatch;

    static constexpr std::size_t maxConnections = 32;
    static constexpr std::size_t queueLimit = 64;
    // Refusals still winding down; past this many a newcomer is closed without a word.
    static constexpr std::size_t refusalLimit = 256;
    static constexpr std::size_t handlerThreads = 8;
    static constexpr int retryAfterSeconds = 1;

    // `dispatch`, when given, is offered each request's job before the handler pool.
    HTTPListener(PortRange ports, HTTPTimeouts timeouts, Handler handler, Dispatch dispatch = {});
    // Stops first, then waits for the jobs still running, here or where dispatch sent them.
    ~HTTPListener();
    HTTPListener(const HTTPListener&) = delete;
    HTTPListener& operator=(const HTTPListener&) = delete;

    // The bound port. Throws HTTPListenerError (noAvailablePort) when no port of the
    // range could be bound; numbers outside 1 to 65535 are skipped without an attempt.
    // The socket is opened without address reuse, so a port another process listens on
    // is never shared.
    int start();
    // Refuses further connections, cancels every live one (their answers are lost) and
    // closes the listening socket. Returns once that is done; stopping twice does nothing.
    void stop();

    // The connections being read or served, as the I/O thread sees them.
    std::size_t connectionCount();
    // The connections waiting for a place.
    std::size_t queuedCount();

private:
    void accept();
    void accepted(asio::ip::tcp::socket socket);
    void begin(asio::ip::tcp::socket socket);
    void finished(std::uint64_t id);
    void refuse(asio::ip::tcp::socket socket);

    PortRange ports_;
    HTTPTimeouts timeouts_;
    std::shared_ptr<const Handler> handler_;
    // The given dispatch, counting the jobs it took so the destructor can wait for them.
    Dispatch dispatch_;
    std::mutex jobsMutex_;
    std::condition_variable jobsDone_;
    std::size_t jobs_ = 0;
    asio::io_context io_;
    // Keeps the I/O thread alive until destruction, so posts to it always run.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::optional<asio::ip::tcp::acceptor> acceptor_;
    std::map<std::uint64_t, std::shared_ptr<HTTPConnection>> connections_;
    std::deque<asio::ip::tcp::socket> queue_;
    std::map<std::uint64_t, std::shared_ptr<HTTPConnection>> refusals_;
    std::uint64_t nextID_ = 0;
    bool stopped_ = false;
    asio::thread_pool handlers_{handlerThreads};
    std::thread ioThread_;
    std::mutex lifecycle_;
};

} // namespace vellumo
