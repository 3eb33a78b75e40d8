#include "mcp/HTTPConnection.h"

#include "mcp/HTTPParse.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <utility>

namespace vellumo {

HTTPConnection::HTTPConnection(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler,
                               asio::thread_pool& handlers, std::chrono::steady_clock::duration timeout,
                               std::function<void()> onFinished)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      drainDeadline_(socket_.get_executor()),
      handler_(std::move(handler)),
      handlers_(handlers),
      timeout_(timeout),
      onFinished_(std::move(onFinished))
{
}

void HTTPConnection::start()
{
    // The whole request must arrive within the timeout of the connection's start, however it is split.
    deadline_.expires_after(timeout_);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) self->close();
    });
    receive();
}

void HTTPConnection::receive()
{
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                              std::size_t count) {
        if (self->closed_) return;
        // The peer finished sending or the receive failed: closed without an answer.
        if (error || count == 0) return self->close();
        self->received(count);
    });
}

void HTTPConnection::received(std::size_t count)
{
    buffer_.append(chunk_.data(), count);
    std::optional<HTTPParse::Parsed> parsed;
    try {
        parsed = HTTPParse::parse(buffer_);
    } catch (const HTTPParseError& error) {
        return drainInput(error.status());
    } catch (...) {
        return drainInput(500);
    }
    if (!parsed) return receive();
    // Bytes after the request are dropped: one request per connection.
    buffer_.clear();
    buffer_.shrink_to_fit();
    deadline_.cancel();
    serve(std::move(parsed->request));
}

void HTTPConnection::serve(ParsedRequest request)
{
    asio::post(handlers_, [self = shared_from_this(), request = std::move(request)] {
        HTTPResponse response;
        try {
            response = (*self->handler_)(request);
        } catch (...) {
            response = HTTPResponse{500, {}, std::nullopt};
        }
        asio::post(self->socket_.get_executor(), [self, response = std::move(response)] {
            if (!self->closed_) self->send(response);
        });
    });
}

void HTTPConnection::drainInput(int status)
{
    deadline_.cancel();
    buffer_.clear();
    buffer_.shrink_to_fit();
    drainDeadline_.expires_after(drainTime);
    drainDeadline_.async_wait([self = shared_from_this(), status](const std::error_code& error) {
        if (error || self->closed_ || self->drainSent_) return;
        self->drainSent_ = true;
        self->socket_.cancel();
        self->send(HTTPResponse{status, {}, std::nullopt});
    });
    drainMore(status);
}

// Ends the drain early when the input ends or the cap is reached.
void HTTPConnection::drainMore(int status)
{
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this(), status](const std::error_code& error,
                                                                                     std::size_t count) {
        if (self->closed_ || self->drainSent_) return;
        self->drained_ += count;
        if (error || count == 0 || self->drained_ >= drainLimit) {
            self->drainSent_ = true;
            self->drainDeadline_.cancel();
            self->send(HTTPResponse{status, {}, std::nullopt});
            return;
        }
        self->drainMore(status);
    });
}

void HTTPConnection::send(const HTTPResponse& response)
{
    auto bytes = std::make_shared<std::string>(HTTPParse::response(response.status, response.headers, response.body));
    asio::async_write(socket_, asio::buffer(*bytes), [self = shared_from_this(), bytes](const std::error_code& error,
                                                                                       std::size_t) {
        if (self->closed_) return;
        if (error) return self->close(); // send errors are not examined
        self->lingerAfterSend();
    });
}

// Closing with unread input would reset the connection and could destroy the answer in
// the peer's receive queue; so the sending side is shut first and what the peer still
// sends is read away for a short while.
void HTTPConnection::lingerAfterSend()
{
    // Answered: it no longer counts among the listener's live connections, so a client
    // that reconnects at once is not refused while this one winds down.
    if (auto finished = std::exchange(onFinished_, nullptr)) finished();
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    drainDeadline_.expires_after(drainTime);
    drainDeadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) self->close();
    });
    lingerMore();
}

void HTTPConnection::lingerMore()
{
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                             std::size_t count) {
        if (self->closed_) return;
        if (error || count == 0) return self->close();
        self->lingerMore();
    });
}

void HTTPConnection::close()
{
    if (closed_) return;
    closed_ = true;
    deadline_.cancel();
    drainDeadline_.cancel();
    std::error_code ignored;
    socket_.close(ignored);
    if (auto finished = std::exchange(onFinished_, nullptr)) finished();
}

} // namespace vellumo
