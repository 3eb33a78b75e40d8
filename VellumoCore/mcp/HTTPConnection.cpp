#include "mcp/HTTPConnection.h"

#include "mcp/HTTPParse.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vellumo {

HTTPConnection::HTTPConnection(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler,
                               asio::thread_pool& handlers, const Dispatch& dispatch, HTTPTimeouts timeouts,
                               std::function<void()> onFinished)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      drainDeadline_(socket_.get_executor()),
      handler_(std::move(handler)),
      handlers_(handlers),
      dispatch_(dispatch),
      timeouts_(timeouts),
      onFinished_(std::move(onFinished))
{
}

void HTTPConnection::start()
{
    descriptor_ = socket_.native_handle();
    startedAt_ = std::chrono::steady_clock::now();
    armDeadline(startedAt_ + std::min(timeouts_.idle, timeouts_.request));
    receive();
}

void HTTPConnection::refuse(int status, std::map<std::string, std::string> headers)
{
    drainSent_ = true;
    send(HTTPResponse{status, std::move(headers), std::nullopt});
}

// Setting a new expiry cancels the wait before it, whose handler then sees operation_aborted.
void HTTPConnection::armDeadline(std::chrono::steady_clock::time_point when)
{
    deadline_.expires_at(when);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) self->deadlinePassed();
    });
}

void HTTPConnection::deadlinePassed()
{
    // A wait that was already due when the deadline moved or the request ended.
    if (closed_ || serving_ || draining_ || responding_ || deadline_.expiry() > std::chrono::steady_clock::now()) return;
    // Nothing sent at all: closed without a word, as an idle connection is.
    if (!headStarted_) return close();
    drainSent_ = true;
    socket_.cancel();
    buffer_.clear();
    buffer_.shrink_to_fit();
    send(HTTPResponse{408, {}, std::nullopt});
}

void HTTPConnection::receive()
{
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                              std::size_t count) {
        if (self->closed_ || self->drainSent_) return;
        // The peer finished sending or the receive failed: closed without an answer.
        if (error || count == 0) return self->close();
        self->received(count);
    });
}

void HTTPConnection::received(std::size_t count)
{
    buffer_.append(chunk_.data(), count);
    if (!headStarted_) {
        headStarted_ = true;
        armDeadline(std::min(std::chrono::steady_clock::now() + timeouts_.head, startedAt_ + timeouts_.request));
    }
    std::optional<HTTPParse::Parsed> parsed;
    try {
        parsed = HTTPParse::parse(buffer_);
    } catch (const HTTPParseError& error) {
        return drainInput(error.status());
    } catch (...) {
        return drainInput(500);
    }
    if (!parsed) {
        // The head is in; the body may take until the request's own deadline.
        if (!headDone_ && HTTPParse::headComplete(buffer_)) {
            headDone_ = true;
            armDeadline(startedAt_ + timeouts_.request);
        }
        return receive();
    }
    // Bytes after the request are dropped: one request per connection.
    buffer_.clear();
    buffer_.shrink_to_fit();
    deadline_.cancel();
    serve(std::move(parsed->request));
}

void HTTPConnection::serve(ParsedRequest request)
{
    serving_ = true;
    answerWithoutBody_ = request.method == "HEAD";
    std::function<void()> job = [self = shared_from_this(), request = std::move(request), stop = stop_.get_token()] {
        // A peer that left before the handler started gets no work done for it.
        if (stop.stop_requested()) return;
        const bool withBody = !self->answerWithoutBody_;
        auto bytes = std::make_shared<std::string>();
        try {
            const HTTPResponse response = (*self->handler_)(request, stop);
            *bytes = HTTPParse::response(response.status, response.headers, response.body, withBody);
        } catch (...) {
            *bytes = HTTPParse::response(500, {}, std::nullopt, withBody);
        }
        const std::size_t sent = self->sendNow(*bytes);
        asio::post(self->socket_.get_executor(), [self, bytes = std::move(bytes), sent] {
            if (!self->closed_) self->sentNow(bytes, sent);
        });
    };
    if (!dispatch_ || !dispatch_(job)) asio::post(handlers_, std::move(job));
    watchPeer();
}

// Reads away anything more the peer sends while its answer is made; its end means it is gone.
void HTTPConnection::watchPeer()
{
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const std::error_code& error,
                                                                             std::size_t count) {
        if (self->closed_ || !self->serving_) return;
        if (error || count == 0) return self->close();
        self->watchPeer();
    });
}

void HTTPConnection::drainInput(int status)
{
    draining_ = true;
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

std::size_t HTTPConnection::sendNow(const std::string& bytes)
{
    std::lock_guard lock(socketMutex_);
    if (descriptorClosed_) return 0;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full (the I/O thread sends the rest) or failed (it finds out too)
    }
    // All of it went: the peer sees the answer's end now, not after the I/O thread's turn.
    if (sent == bytes.size()) ::shutdown(descriptor_, SHUT_WR);
    return sent;
}

void HTTPConnection::sentNow(std::shared_ptr<std::string> bytes, std::size_t sent)
{
    startResponding();
    if (sent == bytes->size()) return lingerAfterSend();
    asio::async_write(socket_, asio::buffer(bytes->data() + sent, bytes->size() - sent),
                      [self = shared_from_this(), bytes](const std::error_code& error, std::size_t) {
                          if (self->closed_) return;
                          if (error) return self->close(); // send errors are not examined
                          self->lingerAfterSend();
                      });
}

void HTTPConnection::startResponding()
{
    serving_ = false;
    responding_ = true;
    deadline_.cancel();
    // The peer watch still pending ends with operation_aborted and finds serving_ false.
    std::error_code ignored;
    socket_.cancel(ignored);
}

void HTTPConnection::send(const HTTPResponse& response)
{
    startResponding();
    auto bytes = std::make_shared<std::string>(
        HTTPParse::response(response.status, response.headers, response.body, !answerWithoutBody_));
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
    serving_ = false;
    stop_.request_stop();
    deadline_.cancel();
    drainDeadline_.cancel();
    {
        std::lock_guard lock(socketMutex_);
        descriptorClosed_ = true;
        std::error_code ignored;
        socket_.close(ignored);
    }
    if (auto finished = std::exchange(onFinished_, nullptr)) finished();
}

} // namespace vellumo
