#include "mcp/HTTPListener.h"

#include "mcp/HTTPParse.h"

#include <asio/post.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vellumo {

HTTPListener::HTTPListener(PortRange ports, HTTPTimeouts timeouts, Handler handler, HeadCheck headCheck,
                           Dispatch dispatch, std::size_t connectionLimit)
    : ports_(ports),
      limit_(connectionLimit > 0 ? connectionLimit : defaultConnectionLimit()),
      context_(std::make_shared<HTTPConnection::Context>())
{
    context_->handler = std::move(handler);
    context_->headCheck = std::move(headCheck);
    context_->handlers = &handlers_;
    context_->timeouts = timeouts;
    if (!dispatch) return;
    // Counts the jobs the dispatch took, so the destructor can wait for them.
    context_->dispatch = [this, dispatch = std::move(dispatch)](const ParsedRequest& request,
                                                                std::function<void()>& job) {
        auto inner = std::make_shared<std::function<void()>>(std::move(job));
        std::function<void()> counted = [this, inner] {
            (*inner)();
            std::lock_guard lock(jobsMutex_);
            if (--jobs_ == 0) jobsDone_.notify_all();
        };
        {
            std::lock_guard lock(jobsMutex_);
            ++jobs_;
        }
        if (dispatch(request, counted)) return true;
        {
            std::lock_guard lock(jobsMutex_);
            --jobs_;
        }
        job = std::move(*inner);
        return false;
    };
}

HTTPListener::~HTTPListener()
{
    stop();
    // Handlers still running finish; their answers find their connections closed.
    handlers_.join();
    {
        std::unique_lock lock(jobsMutex_);
        jobsDone_.wait(lock, [this] { return jobs_ == 0; });
    }
    work_.reset();
    io_.stop();
    if (ioThread_.joinable()) ioThread_.join();
    connections_.clear();
    acceptor_.reset();
}

std::size_t HTTPListener::defaultConnectionLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 4096;
    return std::clamp<std::size_t>(static_cast<std::size_t>(files.rlim_cur / 2), 64, 4096);
}

int HTTPListener::start()
{
    std::lock_guard lock(lifecycle_);
    for (long long port = ports_.first; port <= ports_.last; ++port) {
        if (port < 1 || port > 65535) continue;
        asio::ip::tcp::acceptor acceptor(io_);
        std::error_code error;
        acceptor.open(asio::ip::tcp::v4(), error);
        // SO_REUSEADDR: a port held only by connections in TIME_WAIT (the last run's) is
        // taken again; a port another socket listens on stays refused on Linux.
        if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error)
            acceptor.bind(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                          error);
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) continue;
        const auto bound = acceptor.local_endpoint(error);
        if (error || bound.port() != port) continue;
        acceptor_.emplace(std::move(acceptor));
        stopped_ = false;
        accept();
        work_.emplace(io_.get_executor());
        ioThread_ = std::thread([this] { io_.run(); });
        return static_cast<int>(port);
    }
    throw HTTPListenerError(HTTPListenerError::Kind::noAvailablePort);
}

void HTTPListener::accept()
{
    acceptor_->async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        if (stopped_ || !acceptor_ || !acceptor_->is_open()) return;
        if (!error) {
            accepted(std::move(socket));
            return accept();
        }
        const bool outOfDescriptors = error.category() == asio::error::get_system_category() &&
                                      (error.value() == EMFILE || error.value() == ENFILE ||
                                       error.value() == ENOBUFS || error.value() == ENOMEM);
        // Without a descriptor the waiting connection cannot be taken, and the listening
        // socket stays ready: make room as for a full table, or pause rather than spin.
        if (!outOfDescriptors || dropOne()) return accept();
        acceptPause_.expires_after(descriptorPause);
        acceptPause_.async_wait([this](const std::error_code& paused) {
            if (!paused && !stopped_ && acceptor_ && acceptor_->is_open()) accept();
        });
    });
}

void HTTPListener::accepted(asio::ip::tcp::socket socket)
{
    if (stopped_) {
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    if (connections_.size() >= limit_ && !dropOne()) return refuse(std::move(socket));
    begin(std::move(socket));
}

bool HTTPListener::dropOne()
{
    // In the order of dropping: winding down after a refusal, after an answer, then not
    // yet authorised, by age (the table is in order of arrival). Admitted ones never go.
    std::array<std::shared_ptr<HTTPConnection>, 3> oldest;
    for (const auto& [id, connection] : connections_) {
        std::size_t rank = 0;
        switch (connection->stage()) {
        case Stage::refused: rank = 0; break;
        case Stage::answered: rank = 1; break;
        case Stage::idle:
        case Stage::readingHead: rank = 2; break;
        case Stage::admitted: continue;
        }
        if (!oldest[rank]) oldest[rank] = connection;
        if (rank == 0) break;
    }
    for (auto& candidate : oldest)
        if (candidate) {
            candidate->close(); // removes it from the table through its onFinished
            return true;
        }
    return false;
}

void HTTPListener::begin(asio::ip::tcp::socket socket)
{
    const std::uint64_t id = nextID_++;
    auto connection = std::make_shared<HTTPConnection>(std::move(socket), context_, [this, id] { finished(id); });
    connections_.emplace(id, connection);
    connection->start();
}

void HTTPListener::finished(std::uint64_t id) { connections_.erase(id); }

// Every place is taken by a request being served: the newcomer is told when to come back.
// Its request, if it sent one already, is not read, so the close may reset the connection
// before the answer is read; a client that cannot read it sees the connection refused.
void HTTPListener::refuse(asio::ip::tcp::socket socket)
{
    const std::string answer =
        HTTPParse::response(503, {{"Retry-After", std::to_string(retryAfterSeconds)}}, std::nullopt);
    std::error_code ignored;
    ::send(socket.native_handle(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void HTTPListener::stop()
{
    std::lock_guard lock(lifecycle_);
    if (!acceptor_ || !ioThread_.joinable()) return;
    std::promise<void> done;
    asio::post(io_, [this, &done] {
        if (!stopped_) {
            stopped_ = true;
            std::error_code ignored;
            acceptor_->close(ignored);
            acceptPause_.cancel();
            // Closing removes each from the table through its onFinished.
            auto snapshot = connections_;
            for (auto& [id, connection] : snapshot) connection->close();
            connections_.clear();
        }
        done.set_value();
    });
    done.get_future().wait();
}

template <typename Result, typename Read> Result HTTPListener::onIOThread(Read read)
{
    if (!ioThread_.joinable()) return Result{};
    std::promise<Result> result;
    asio::post(io_, [&] { result.set_value(read()); });
    return result.get_future().get();
}

std::size_t HTTPListener::connectionCount()
{
    return onIOThread<std::size_t>([this] { return connections_.size(); });
}

std::size_t HTTPListener::countAt(Stage stage)
{
    return onIOThread<std::size_t>([this, stage] {
        return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                      [&](const auto& entry) { return entry.second->stage() == stage; }));
    });
}

} // namespace vellumo
