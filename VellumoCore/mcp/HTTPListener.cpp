#include "mcp/HTTPListener.h"

#include <asio/post.hpp>

namespace vellumo {

HTTPListener::HTTPListener(PortRange ports, std::chrono::steady_clock::duration requestTimeout, Handler handler)
    : ports_(ports), requestTimeout_(requestTimeout), handler_(std::make_shared<const Handler>(std::move(handler)))
{
}

HTTPListener::~HTTPListener()
{
    stop();
    // Handlers still running finish; their answers find their connections closed.
    handlers_.join();
    work_.reset();
    io_.stop();
    if (ioThread_.joinable()) ioThread_.join();
    connections_.clear();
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
    if (stopped_ || connections_.size() >= maxConnections) {
        std::error_code ignored;
        socket.close(ignored); // nothing is written
        return;
    }
    const std::uint64_t id = nextID_++;
    auto connection = std::make_shared<HTTPConnection>(std::move(socket), handler_, handlers_, requestTimeout_,
                                                       [this, id] { connections_.erase(id); });
    connections_.emplace(id, connection);
    connection->start();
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
            auto snapshot = connections_;
            for (auto& [id, connection] : snapshot) connection->close();
            connections_.clear();
        }
        done.set_value();
    });
    done.get_future().wait();
}

std::size_t HTTPListener::connectionCount()
{
    if (!ioThread_.joinable()) return 0;
    std::promise<std::size_t> count;
    asio::post(io_, [this, &count] { count.set_value(connections_.size()); });
    return count.get_future().get();
}

} // namespace vellumo
