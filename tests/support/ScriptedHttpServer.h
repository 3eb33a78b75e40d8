#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellumo::test {

// An HTTP/1.1 server on 127.0.0.1 and a port the system picks, answering each request
// with what the test's script returns for it (its body read by "Content-Length"): a status, headers and a body that may be
// cut off, stalled, or generated on the fly for large sizes. One connection at a time,
// closed after each reply. Stopped and joined by its destructor.
class ScriptedHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // lower-case names
        std::string body; // as long as its "Content-Length" says
        std::string header(const std::string& name) const;
        bool has(const std::string& name) const { return headers.count(name) > 0; }
    };

    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Large bodies: `length` bytes, filled piece by piece by `generate(offset, buffer, size)`.
        std::int64_t generatedLength = -1;
        std::function<void(std::int64_t, char*, std::size_t)> generate;
        // The "Content-Length" sent; the body's own length when unset.
        std::optional<std::int64_t> declaredLength;
        // Close the connection after this many body bytes.
        std::optional<std::int64_t> cutAfter;
        // Send this many body bytes, then wait (without closing) until the client goes away or the server stops.
        std::optional<std::int64_t> stallAfter;
    };

    // Called for every request with its index from 0.
    using Script = std::function<Reply(const Request&, int)>;

    explicit ScriptedHttpServer(Script script);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<Request> requests();

    // A file served with byte ranges: "Range" is honoured when there is no "If-Range" or it
    // equals `etag` (else the whole file, 200); a start past the end gives 416.
    static Reply fileReply(const Request& request, const std::string& content, const std::string& etag);

private:
    void serve();
    void handle(int client);

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace vellumo::test
