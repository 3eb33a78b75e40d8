/*
 * Serves scripted HTTP replies to tests from one background thread. The constructor opens a
 * loopback socket and starts the thread; serve accepts connections one after another, and handle
 * reads a request, records it, asks the script for the reply and sends it, cut short or stalled if
 * the reply says so. requests_ is shared with the test's thread under mutex_, and stopping_ tells
 * the server thread to end. fileReply builds replies for scripts that serve a file with byte
 * ranges.
 */
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vellumo::test {

namespace {

std::string lowercased(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool sendAll(int client, const char* data, std::size_t size)
{
    while (size > 0) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return; a SIGPIPE would by default end the test program.
        ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string ScriptedHttpServer::Request::header(const std::string& name) const
{
    // Names are stored in lower case, so `name` must be given that way.
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script))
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
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The flag is set first, then the shutdown wakes a thread blocked in accept4. The socket is
    // closed after the join, so its number cannot be reused while the thread still works with it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::string ScriptedHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::serve()
{
    while (!stopping_) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        handle(client);
        ::close(client);
    }
}

void ScriptedHttpServer::handle(int client)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
        // Searches all the data so far, as the blank line may be split between two reads.
        headerEnd = data.find("\r\n\r\n");
    }
    Request request;
    std::size_t lineEnd = data.find("\r\n");
    std::string requestLine = data.substr(0, lineEnd);
    auto firstSpace = requestLine.find(' ');
    auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t at = lineEnd + 2;
    while (at < headerEnd) {
        std::size_t end = data.find("\r\n", at);
        std::string line = data.substr(at, end - at);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers[lowercased(line.substr(0, colon))] = value;
        }
        at = end + 2;
    }
    std::size_t bodyLength = 0;
    if (request.has("content-length")) bodyLength = std::stoul(request.header("content-length"));
    // Part of the body may have come with the headers, so the count covers everything received;
    // the 4 is the length of the "\r\n\r\n" that ends the headers.
    while (data.size() < headerEnd + 4 + bodyLength) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = data.substr(headerEnd + 4, bodyLength);
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        index = static_cast<int>(requests_.size());
        requests_.push_back(request);
    }

    // Runs outside the lock, so a script may call requests(). The request is already in the list
    // by then, so a client that has its reply will find the request recorded.
    Reply reply = script_(request, index);
    std::int64_t length = reply.generate ? reply.generatedLength : static_cast<std::int64_t>(reply.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(length)) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(client, head.data(), head.size())) return;

    // The smallest limit wins: a 100-byte body with cutAfter 40 is announced as 100 bytes, yet the
    // connection closes after 40.
    std::int64_t limit = length;
    if (reply.cutAfter) limit = std::min(limit, *reply.cutAfter);
    if (reply.stallAfter) limit = std::min(limit, *reply.stallAfter);
    std::vector<char> piece(reply.generate ? 1 << 20 : 0);
    for (std::int64_t sent = 0; sent < limit;) {
        std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(limit - sent, 1 << 20));
        const char* bytes = nullptr;
        if (reply.generate) {
            reply.generate(sent, piece.data(), size);
            bytes = piece.data();
        } else {
            bytes = reply.body.data() + sent;
        }
        if (!sendAll(client, bytes, size)) return;
        sent += static_cast<std::int64_t>(size);
    }
    if (reply.stallAfter) {
        // Hold the connection open until the client closes it or the server stops.
        pollfd watch{client, POLLIN, 0};
        // Polls in 50 ms steps so that stopping_ is noticed; data from the client is read and
        // dropped, and a closed connection ends the wait.
        while (!stopping_) {
            int ready = ::poll(&watch, 1, 50);
            if (ready > 0) {
                if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;
            }
        }
    }
}

ScriptedHttpServer::Reply ScriptedHttpServer::fileReply(const Request& request, const std::string& content,
                                                        const std::string& etag)
{
    Reply reply;
    reply.headers.emplace_back("ETag", etag);
    std::string range = request.header("range");
    bool honoured = !range.empty() && (!request.has("if-range") || request.header("if-range") == etag);
    if (!honoured) {
        reply.body = content;
        return reply;
    }
    // "bytes=100-" leaves "100-" after the "=", and stoull stops at the dash: start is 100.
    std::size_t start = std::stoull(range.substr(range.find('=') + 1));
    if (start >= content.size()) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
        return reply;
    }
    reply.status = 206;
    // Range ends are inclusive: 1000 bytes served from 100 on give "bytes 100-999/1000", with a
    // body of 900 bytes.
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-"
                                                    + std::to_string(content.size() - 1) + "/"
                                                    + std::to_string(content.size()));
    reply.body = content.substr(start);
    return reply;
}

} // namespace vellumo::test
