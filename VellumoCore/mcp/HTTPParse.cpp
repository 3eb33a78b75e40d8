#include "mcp/HTTPParse.h"

#include "foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

namespace vellumo {

namespace {

const char* parseErrorText(HTTPParseError::Kind kind)
{
    switch (kind) {
    case HTTPParseError::Kind::malformedRequestLine: return "malformed request";
    case HTTPParseError::Kind::headersTooLarge: return "request head too large";
    case HTTPParseError::Kind::bodyTooLarge: return "request body too large";
    case HTTPParseError::Kind::unsupportedTransferEncoding: return "unsupported transfer encoding";
    }
    return "malformed request";
}

std::string lowerASCII(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string upperASCII(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Lines split at CR LF only: a bare LF stays inside its line.
std::vector<std::string_view> crlfLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// "+5" and "5" give 5; empty, other characters, overflow and negatives give none.
std::optional<std::int64_t> contentLength(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Past the signed 64-bit range (the negative side allows one more, still refused below).
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    }
    if (negative) return value == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::string pathOfTarget(std::string_view target)
{
    std::size_t start = 0;
    while (start < target.size()) {
        std::size_t end = target.find('?', start);
        if (end == std::string_view::npos) end = target.size();
        if (end > start) return std::string(target.substr(start, end - start));
        start = end + 1;
    }
    return std::string(target); // only "?" characters
}

} // namespace

HTTPParseError::HTTPParseError(Kind kind) : std::runtime_error(parseErrorText(kind)), kind_(kind) {}

int HTTPParseError::status() const
{
    switch (kind_) {
    case Kind::headersTooLarge: return 431;
    case Kind::bodyTooLarge: return 413;
    case Kind::malformedRequestLine:
    case Kind::unsupportedTransferEncoding: return 400;
    }
    return 400;
}

std::optional<HTTPParse::Parsed> HTTPParse::parse(std::string_view buffer)
{
    using Kind = HTTPParseError::Kind;
    const std::size_t terminator = buffer.find("\r\n\r\n");
    if (terminator == std::string_view::npos) {
        if (buffer.size() > maxHeaderBytes) throw HTTPParseError(Kind::headersTooLarge);
        return std::nullopt;
    }
    if (terminator > maxHeaderBytes) throw HTTPParseError(Kind::headersTooLarge);

    const std::string_view head = buffer.substr(0, terminator);
    if (!isValidUTF8(head)) throw HTTPParseError(Kind::malformedRequestLine);
    const std::vector<std::string_view> lines = crlfLines(head);

    std::vector<std::string_view> pieces;
    std::string_view requestLine = lines.front();
    std::size_t at = 0;
    while (at < requestLine.size()) {
        std::size_t space = requestLine.find(' ', at);
        if (space == std::string_view::npos) space = requestLine.size();
        if (space > at) pieces.push_back(requestLine.substr(at, space - at));
        at = space + 1;
    }
    if (pieces.size() != 3 || !pieces[2].starts_with("HTTP/")) throw HTTPParseError(Kind::malformedRequestLine);

    Parsed parsed;
    parsed.request.method = upperASCII(pieces[0]);
    parsed.request.path = pathOfTarget(pieces[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) throw HTTPParseError(Kind::malformedRequestLine);
        std::string name = lowerASCII(trimmedWhitespace(line.substr(0, colon)));
        parsed.request.headers[name] = trimmedWhitespace(line.substr(colon + 1));
    }

    if (const std::string* encoding = parsed.request.header("transfer-encoding");
        encoding && lowerASCII(*encoding).find("chunked") != std::string::npos)
        throw HTTPParseError(Kind::unsupportedTransferEncoding);

    std::size_t bodyLength = 0;
    if (const std::string* length = parsed.request.header("content-length")) {
        std::optional<std::int64_t> value = contentLength(*length);
        if (!value) throw HTTPParseError(Kind::malformedRequestLine);
        if (static_cast<std::uint64_t>(*value) > maxBodyBytes) throw HTTPParseError(Kind::bodyTooLarge);
        bodyLength = static_cast<std::size_t>(*value);
    }

    const std::size_t bodyStart = terminator + 4;
    if (buffer.size() - bodyStart < bodyLength) return std::nullopt;
    parsed.request.body = std::string(buffer.substr(bodyStart, bodyLength));
    parsed.consumed = bodyStart + bodyLength;
    return parsed;
}

std::string HTTPParse::response(int status, const std::map<std::string, std::string>& headers,
                                const std::optional<std::string>& body)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
    // std::map orders names by bytes: upper-case before lower-case.
    for (const auto& [name, value] : headers) {
        const std::string lower = lowerASCII(name);
        if (lower == "content-length" || lower == "connection") continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(body ? body->size() : 0) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (body) out += *body;
    return out;
}

std::string_view HTTPParse::reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

} // namespace vellumo
