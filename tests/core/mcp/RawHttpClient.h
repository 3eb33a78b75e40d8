#pragma once

// Plain loopback sockets for talking to the server byte by byte.

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>

namespace vellumo::test {

class RawConnection {
public:
    // `retry`: keep trying to connect for that long (a listen queue that is full for a moment).
    explicit RawConnection(int port, std::chrono::milliseconds retry = std::chrono::milliseconds(0))
    {
        const auto until = std::chrono::steady_clock::now() + retry;
        while (!open(port)) {
            if (std::chrono::steady_clock::now() >= until) throw std::runtime_error("connect failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~RawConnection()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Whether the peer closed (or answered and closed) within the wait.
    bool closedWithin(std::chrono::milliseconds wait)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buffer[4096];
        return ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno != EAGAIN;
    }

private:
    bool open(int port)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{20, 0}; // a safety net against a hung test, not a measurement
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

public:

    // False when the peer no longer takes bytes.
    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset instead of an orderly end, as a client that is killed may.
    void reset()
    {
        linger abrupt{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(fd_);
        fd_ = -1;
    }

    // Everything until the server closes (empty when it closed without a byte).
    std::string readAll()
    {
        std::string out;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

// One request, the whole answer.
inline std::string exchange(int port, const std::string& request)
{
    RawConnection connection(port);
    connection.send(request);
    return connection.readAll();
}

// A port that was free a moment ago.
inline int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A socket listening on a port, holding it for the test.
class PortHolder {
public:
    explicit PortHolder(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whether a connection on this loopback port waits out TIME_WAIT (as /proc/net/tcp lists it).
inline bool portHasTimeWait(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "06") return true;
    }
    return false;
}

inline int statusOf(const std::string& response)
{
    if (response.size() < 12 || response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::stoi(response.substr(9, 3));
}

} // namespace vellumo::test
