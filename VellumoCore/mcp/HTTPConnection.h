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
#include <optional>
#include <string>

namespace vellumo {

// What a request handler answers: status, headers and a complete body or none.
struct HTTPResponse {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;

    bool operator==(const HTTPResponse&) const = default;
};

// Serves one HTTP request on one accepted connection, then closes it. All its state
// is touched only on the listener's I/O thread; the handler runs on the handler pool,
// so a slow handler never holds up other connections.
class HTTPConnection : public std::enable_shared_from_this<HTTPConnection> {
public:
    using Handler = std::function<HTTPResponse(const ParsedRequest&)>;

    static constexpr std::size_t receiveLimit = 65'536;
    static constexpr std::chrono::milliseconds drainTime{200};
    static constexpr std::size_t drainLimit = 4'194'304;

    HTTPConnection(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler, asio::thread_pool& handlers,
                   std::chrono::steady_clock::duration timeout, std::function<void()> onFinished);

    // Fixes the deadline and starts receiving. Call on the I/O thread.
    void start();
    // Cancels the connection without an answer; a handler still running finishes and its
    // answer is dropped. Call on the I/O thread; closing twice does nothing.
    void close();

private:
    void receive();
    void received(std::size_t count);
    void drainInput(int status);
    void drainMore(int status);
    void serve(ParsedRequest request);
    void send(const HTTPResponse& response);
    void lingerAfterSend();
    void lingerMore();

    asio::ip::tcp::socket socket_;
    asio::steady_timer deadline_;
    asio::steady_timer drainDeadline_;
    std::shared_ptr<const Handler> handler_;
    asio::thread_pool& handlers_;
    std::chrono::steady_clock::duration timeout_;
    std::function<void()> onFinished_;
    std::string buffer_;
    std::array<char, receiveLimit> chunk_{};
    std::size_t drained_ = 0;
    bool drainSent_ = false;
    bool closed_ = false;
};

} // namespace vellumo
