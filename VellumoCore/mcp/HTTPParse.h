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
    enum class Kind {
        malformedRequestLine, // anything else that is not HTTP/1.1 as written: 400
        headersTooLarge,      // 431
        bodyTooLarge,         // 413
        unsupportedTransferEncoding, // a transfer coding, which the server never decodes: 501
        unknownMethod,        // a method HTTP does not define (they are case-sensitive): 501
        unsupportedVersion,   // a major version other than 1: 505
    };

    explicit HTTPParseError(Kind kind);
    Kind kind() const { return kind_; }
    int status() const;

private:
    Kind kind_;
};

// HTTP/1.1 framing of the MCP server: one request per connection, no keep-alive,
// no pipelining, no interim answers, bodies framed by Content-Length only. It refuses
// rather than guesses: single spaces in the request line, CR LF line ends only, no
// line folding, no space before a colon, no control characters in a field, one
// Content-Length of plain digits, a Host header in HTTP/1.1, no Transfer-Encoding.
struct HTTPParse {
    static constexpr std::size_t maxHeaderBytes = 16'384;
    static constexpr std::size_t maxBodyBytes = 1'048'576;

    struct Parsed {
        ParsedRequest request;
        // Header block, terminator and body.
        std::size_t consumed = 0;
    };

    // A request's head alone: the request without its body, and where its body lies.
    struct Head {
        ParsedRequest request;
        std::size_t bodyStart = 0; // just after the head's blank line
        std::size_t bodyLength = 0;
    };

    // Parses from the buffer's first byte. None while the request is incomplete;
    // throws HTTPParseError for input that can never become a request, as soon as
    // the bytes received show it.
    static std::optional<Parsed> parse(std::string_view buffer);

    // The head as soon as its blank line is in, whatever of the body has arrived; none
    // before. Throws as parse does for everything the head shows.
    static std::optional<Head> parseHead(std::string_view buffer);

    // The whole response: status line, the headers sorted by name (any Content-Length or
    // Connection of the caller's left out), Content-Length, "Connection: close", the body.
    // Without `withBody` (an answer to HEAD) the body is left out but its length is kept.
    static std::string response(int status, const std::map<std::string, std::string>& headers,
                                const std::optional<std::string>& body, bool withBody = true);

    static std::string_view reason(int status);
};

} // namespace vellumo
