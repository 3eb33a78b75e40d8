#pragma once

#include "mcp/ParsedRequest.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// Why a request could not be framed; each has the status the connection answers with.
class HTTPParseError : public std::runtime_error {
public:
    enum class Kind { malformedRequestLine, headersTooLarge, bodyTooLarge, unsupportedTransferEncoding };

    explicit HTTPParseError(Kind kind);
    Kind kind() const { return kind_; }
    // 400, 431, 413 or 400.
    int status() const;

private:
    Kind kind_;
};

// HTTP/1.1 framing of the MCP server: one request per connection, no keep-alive,
// no pipelining, no interim answers, bodies framed by Content-Length only.
struct HTTPParse {
    static constexpr std::size_t maxHeaderBytes = 16'384;
    static constexpr std::size_t maxBodyBytes = 1'048'576;

    struct Parsed {
        ParsedRequest request;
        // Header block, terminator and body.
        std::size_t consumed = 0;
    };

    // Parses from the buffer's first byte. None while the request is incomplete;
    // throws HTTPParseError for input that can never become a request.
    static std::optional<Parsed> parse(std::string_view buffer);

    // The whole response: status line, the headers sorted by name (any Content-Length or
    // Connection of the caller's left out), Content-Length, "Connection: close", the body.
    static std::string response(int status, const std::map<std::string, std::string>& headers,
                                const std::optional<std::string>& body);

    static std::string_view reason(int status);
};

} // namespace vellumo
