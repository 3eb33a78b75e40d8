/*
 * Runs a small blocking HTTP server inside the test process, so that posts can be received and
 * inspected without a network. The constructor opens the port and starts the thread, which accepts
 * one connection at a time, reads one request, stores it and answers. The test thread shares the
 * request list under a mutex, and the status and stop flag as atomics.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vellumo::test {

// A one-thread HTTP/1.1 server on 127.0.0.1 and a port the system picks. It reads
// each request whole (headers and Content-Length body), keeps it, and answers with
// the status the test sets. Stopped and joined by its destructor.
class LoopbackHttpServer {
public:
    struct Request {
        std::string requestLine;
        std::string headers;
        std::string body;
    };

    LoopbackHttpServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("bind/listen failed");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // Port 0 in the bind let the system choose, so the real number is read back from the
        // socket.
        port_ = ntohs(address.sin_port);
        // Started last, because the thread uses the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer()
    {
        // The flag is set before the shutdown, which wakes the thread if it waits in accept4. The
        // socket is closed after the join, so the thread cannot use a descriptor that is already
        // gone.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/batch") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Takes effect with the next answer, since the status is read when a response is built.
    void setStatus(int status) { status_ = status; }

    std::vector<Request> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        while (!stopping_) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client)
    {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        // Stays 0 when the request has no such header, and the request then ends with its headers.
        std::size_t contentLength = 0;
        for (;;) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // A client that closes early, or a failed read, leaves no stored request and gets no
            // answer.
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos) {
                // Searches all the data so far, because the blank line may be split between two
                // reads.
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd == std::string::npos) continue;
                std::string lower = data.substr(0, headerEnd);
                for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The name is 15 characters long with its colon, and stoul skips the space after
                // it.
                if (auto at = lower.find("content-length:"); at != std::string::npos)
                    contentLength = std::stoul(lower.substr(at + 15));
            }
            // With headers ending at 120 and a body of 50 bytes, the request is complete at 120 +
            // 4 + 50 = 174 bytes.
            if (data.size() >= headerEnd + 4 + contentLength) break;
        }
        Request request;
        auto lineEnd = data.find("\r\n");
        request.requestLine = data.substr(0, lineEnd);
        request.headers = data.substr(lineEnd + 2, headerEnd - lineEnd - 2);
        request.body = data.substr(headerEnd + 4, contentLength);
        {
            std::lock_guard lock(mutex_);
            // Stored before the answer goes out, so a client that has its response will find the
            // request in the list.
            requests_.push_back(std::move(request));
        }
        // The stated length of 2 must match the "{}" body.
        std::string response = "HTTP/1.1 " + std::to_string(status_.load()) +
                                " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> status_{200};
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace vellumo::test
