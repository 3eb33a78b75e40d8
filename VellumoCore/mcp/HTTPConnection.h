#pragma once

#include "mcp/ParsedRequest.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vellumo {

// What a request handler answers: status, headers and a complete body or none.
struct HTTPResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;

    bool operator==(const HTTPResponse&) const = default;
};

// How long a peer may take over its request. A connection that sends nothing is
// closed after `idle`; once its first byte arrives the head must be complete within
// `head`; the whole request, body included, within `request` of the connection's
// start. So a slow or silent peer holds a place only briefly.
struct HTTPTimeouts {
    std::chrono::steady_clock::duration idle = std::chrono::seconds(1);
    std::chrono::steady_clock::duration head = std::chrono::seconds(1);
    std::chrono::steady_clock::duration request = std::chrono::seconds(2);
};

// Serves one HTTP request on one accepted connection, then closes it. All its state
// is touched only on the listener's I/O thread; the handler runs on the handler pool
// (or where the listener's dispatch sends it), so a slow handler never holds up other
// connections. The handler's thread writes the answer itself when the socket takes it
// at once, as it does an answer of usual size, so the peer does not wait for the I/O
// thread's turn; the I/O thread sends any rest and winds down. While the handler runs the
// connection watches its peer: when the peer closes or resets, the handler's stop
// token is signalled so its work can end early (a half-closed peer counts as gone).
class HTTPConnection : public std::enable_shared_from_this<HTTPConnection> {
public:
    using Handler = std::function<HTTPResponse(const ParsedRequest&, std::stop_token)>;
    // Runs a request's job (the handler, then the answer) on a thread of the caller's
    // choosing and says true, or says false and leaves the job to the handler pool.
    using Dispatch = std::function<bool(std::function<void()>& job)>;

    static constexpr std::size_t receiveLimit = 65'536;
    static constexpr std::chrono::milliseconds drainTime{200};
    static constexpr std::size_t drainLimit = 4'194'304;

    HTTPConnection(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler, asio::thread_pool& handlers,
                   const Dispatch& dispatch, HTTPTimeouts timeouts, std::function<void()> onFinished);

    // Fixes the deadlines and starts receiving. Call on the I/O thread.
    void start();
    // Answers at once without reading a request (a refusal such as 503), then winds down.
    void refuse(int status, std::map<std::string, std::string> headers);
    // Cancels the connection without an answer; a handler still running is told to stop
    // and its answer is dropped. Call on the I/O thread; closing twice does nothing.
    void close();

private:
    void armDeadline(std::chrono::steady_clock::time_point when);
    void deadlinePassed();
    void receive();
    void received(std::size_t count);
    void drainInput(int status);
    void drainMore(int status);
    void serve(ParsedRequest request);
    void watchPeer();
    void send(const HTTPResponse& response);
    // On the handler's thread: as much of the answer as the socket takes without waiting.
    std::size_t sendNow(const std::string& bytes);
    // Back on the I/O thread: the rest of the answer, if any, then the wind-down.
    void sentNow(std::shared_ptr<std::string> bytes, std::size_t sent);
    void startResponding();
    void lingerAfterSend();
    void lingerMore();

    asio::ip::tcp::socket socket_;
    asio::steady_timer deadline_;
    asio::steady_timer drainDeadline_;
    std::shared_ptr<const Handler> handler_;
    asio::thread_pool& handlers_;
    const Dispatch& dispatch_;
    HTTPTimeouts timeouts_;
    std::function<void()> onFinished_;
    std::chrono::steady_clock::time_point startedAt_;
    std::stop_source stop_;
    std::string buffer_;
    std::array<char, receiveLimit> chunk_{};
    // Taken by the handler's thread while it writes to the socket and by close(): the
    // descriptor is never written to after it was closed (and perhaps reused).
    std::mutex socketMutex_;
    int descriptor_ = -1;
    bool descriptorClosed_ = false;
    std::size_t drained_ = 0;
    bool headStarted_ = false;
    bool headDone_ = false;
    bool serving_ = false;
    bool answerWithoutBody_ = false;
    bool draining_ = false;
    bool responding_ = false;
    bool drainSent_ = false;
    bool closed_ = false;
};

} // namespace vellumo
