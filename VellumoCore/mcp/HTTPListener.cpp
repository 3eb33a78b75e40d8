#include "mcp/HTTPListener.h"

#include <asio/post.hpp>

namespace vellumo {

HTTPListener::HTTPListener(PortRange ports, HTTPTimeouts timeouts, Handler handler, Dispatch dispatch)
    : ports_(ports), timeouts_(timeouts), handler_(std::make_shared<const Handler>(std::move(handler)))
{
    if (!dispatch) return;
    dispatch_ = [this, dispatch = std::move(dispatch)](std::function<void()>& job) {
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
        if (dispatch(counted)) return true;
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
    refusals_.clear();
    queue_.clear();
    acceptor_.reset();
}

int HTTPListener::start()
{
    std::lock_guard lock(lifecycle_);
    for (long long port = ports_.first; port <= ports_.last; ++port) {
        if (port < 1 || port > 65535) continue;
        asio::ip::tcp::acceptor acceptor(io_);
        std::error_code error;
        // Opened, bound and listened by hand: the endpoint constructor would turn address reuse on.
        acceptor.open(asio::ip::tcp::v4(), error);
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
        if (!error) accepted(std::move(socket));
        accept();
    });
}

void HTTPListener::accepted(asio::ip::tcp::socket socket)
{
    if (stopped_) {
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    if (connections_.size() < maxConnections && queue_.empty()) return begin(std::move(socket));
    if (queue_.size() < queueLimit) {
        queue_.push_back(std::move(socket));
        return;
    }
    refuse(std::move(socket));
}

void HTTPListener::begin(asio::ip::tcp::socket socket)
{
    const std::uint64_t id = nextID_++;
    auto connection = std::make_shared<HTTPConnection>(std::move(socket), handler_, handlers_, dispatch_, timeouts_,
                                                       [this, id] { finished(id); });
    connections_.emplace(id, connection);
    connection->start();
}

void HTTPListener::finished(std::uint64_t id)
{
    connections_.erase(id);
    if (stopped_) return;
    while (connections_.size() < maxConnections && !queue_.empty()) {
        asio::ip::tcp::socket next = std::move(queue_.front());
        queue_.pop_front();
        begin(std::move(next));
    }
}

void HTTPListener::refuse(asio::ip::tcp::socket socket)
{
    if (refusals_.size() >= refusalLimit) {
        std::error_code ignored;
        socket.close(ignored);
        return;
    }
    const std::uint64_t id = nextID_++;
    auto refusal = std::make_shared<HTTPConnection>(std::move(socket), handler_, handlers_, dispatch_, timeouts_,
                                                    [this, id] { refusals_.erase(id); });
    refusals_.emplace(id, refusal);
    refusal->refuse(503, {{"Retry-After", std::to_string(retryAfterSeconds)}});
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
            // Closing removes each from the table through its onFinished.
            for (auto* table : {&connections_, &refusals_}) {
                auto snapshot = *table;
                for (auto& [id, connection] : snapshot) connection->close();
                table->clear();
            }
            for (auto& socket : queue_) {
                std::error_code ignored;
                socket.close(ignored);
            }
            queue_.clear();
        }
        done.set_value();
    });
    done.get_future().wait();
}

std::size_t HTTPListener::queuedCount()
{
    if (!ioThread_.joinable()) return 0;
    std::promise<std::size_t> count;
    asio::post(io_, [this, &count] { count.set_value(queue_.size()); });
    return count.get_future().get();
}

std::size_t HTTPListener::connectionCount()
{
    if (!ioThread_.joinable()) return 0;
    std::promise<std::size_t> count;
    asio::post(io_, [this, &count] { count.set_value(connections_.size()); });
    return count.get_future().get();
}

} // namespace vellumo
