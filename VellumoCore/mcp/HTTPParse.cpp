#include "mcp/HTTPParse.h"

#include "foundation/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace vellumo {

namespace {

using Kind = HTTPParseError::Kind;

const char* parseErrorText(Kind kind)
{
    switch (kind) {
    case Kind::malformedRequestLine: return "malformed request";
    case Kind::headersTooLarge: return "request head too large";
    case Kind::bodyTooLarge: return "request body too large";
    case Kind::unsupportedTransferEncoding: return "unsupported transfer encoding";
    case Kind::unknownMethod: return "unknown method";
    case Kind::unsupportedVersion: return "unsupported HTTP version";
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

// The characters of a token (method, field name).
bool isTokenCharacter(unsigned char c)
{
    if (std::isalnum(c)) return true;
    static constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return others.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); });
}

[[noreturn]] void refuse(Kind kind) { throw HTTPParseError(kind); }

// Line ends are CR LF and nothing else; no control character but a tab appears in a
// head. Checked over whatever part of the head has arrived, so a broken head is
// refused at once instead of when its blank line or the size limit comes.
void checkHeadBytes(std::string_view head, bool complete)
{
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') refuse(Kind::malformedRequestLine);
        } else if (c == '\r') {
            const bool last = i + 1 == head.size();
            if (last ? complete : head[i + 1] != '\n') refuse(Kind::malformedRequestLine);
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            refuse(Kind::malformedRequestLine);
        }
    }
}

std::vector<std::string_view> crlfLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// The methods HTTP defines. Anything else, in any spelling, is not implemented here.
bool isKnownMethod(std::string_view method)
{
    static constexpr std::array<std::string_view, 9> known{"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                           "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    return std::find(known.begin(), known.end(), method) != known.end();
}

// The path of an origin-form ("/mcp?x") or absolute-form ("http://127.0.0.1:3927/mcp")
// target, without its query; "*" for OPTIONS. Other forms are refused. The authority of
// an absolute-form target goes to `authority`.
std::string pathOfTarget(std::string_view target, std::string_view method, std::string& authority)
{
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // Visible ASCII only; a fragment never travels in a request.
        if (byte <= 0x20 || byte >= 0x7f || c == '#') refuse(Kind::malformedRequestLine);
    }
    if (target == "*" && method == "OPTIONS") return "*";
    std::string_view rest = target;
    if (!rest.starts_with('/')) {
        const std::string lower = lowerASCII(rest.substr(0, 8));
        std::size_t scheme = 0;
        if (lower.starts_with("http://"))
            scheme = 7;
        else if (lower.starts_with("https://"))
            scheme = 8;
        else
            refuse(Kind::malformedRequestLine);
        rest.remove_prefix(scheme);
        const std::size_t pathStart = rest.find_first_of("/?");
        if (pathStart == 0) refuse(Kind::malformedRequestLine); // no authority
        authority = std::string(rest.substr(0, pathStart));
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
        if (rest.empty() || rest.front() == '?') return "/";
    }
    return std::string(rest.substr(0, rest.find('?')));
}

// 1*DIGIT; a value past the body limit is refused as too large, however many digits it has.
std::size_t contentLength(std::string_view text)
{
    if (text.empty()) refuse(Kind::malformedRequestLine);
    std::size_t value = 0;
    bool tooLarge = false;
    for (char c : text) {
        if (c < '0' || c > '9') refuse(Kind::malformedRequestLine);
        // Checked before the multiplication, so no length wraps round to a small one.
        if (!tooLarge) value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value > HTTPParse::maxBodyBytes) tooLarge = true;
    }
    if (tooLarge) refuse(Kind::bodyTooLarge);
    return value;
}

std::string_view trimmedFieldValue(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// Fields that name one thing: a second copy makes the request ambiguous.
bool isSingleton(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> singletons{
        "host", "content-length", "transfer-encoding", "authorization", "content-type", "origin",
        "mcp-protocol-version"};
    return std::find(singletons.begin(), singletons.end(), name) != singletons.end();
}

} // namespace

HTTPParseError::HTTPParseError(Kind kind) : std::runtime_error(parseErrorText(kind)), kind_(kind) {}

int HTTPParseError::status() const
{
    switch (kind_) {
    case Kind::headersTooLarge: return 431;
    case Kind::bodyTooLarge: return 413;
    case Kind::unsupportedTransferEncoding:
    case Kind::unknownMethod: return 501;
    case Kind::unsupportedVersion: return 505;
    case Kind::malformedRequestLine: return 400;
    }
    return 400;
}

std::optional<HTTPParse::Head> HTTPParse::parseHead(std::string_view buffer)
{
    const std::size_t terminator = buffer.find("\r\n\r\n");
    if (terminator == std::string_view::npos) {
        if (buffer.size() > maxHeaderBytes) refuse(Kind::headersTooLarge);
        checkHeadBytes(buffer, false);
        return std::nullopt;
    }
    if (terminator > maxHeaderBytes) refuse(Kind::headersTooLarge);

    const std::string_view head = buffer.substr(0, terminator);
    checkHeadBytes(head, true);
    if (!isValidUTF8(head)) refuse(Kind::malformedRequestLine);
    const std::vector<std::string_view> lines = crlfLines(head);

    // method SP request-target SP HTTP-version, each space a single one.
    const std::string_view requestLine = lines.front();
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : requestLine.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos || requestLine.find(' ', secondSpace + 1) != std::string_view::npos)
        refuse(Kind::malformedRequestLine);
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(secondSpace + 1);
    if (!isToken(method) || target.empty()) refuse(Kind::malformedRequestLine);
    if (version.size() != 8 || !version.starts_with("HTTP/") || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        refuse(Kind::malformedRequestLine);
    if (version[5] != '1') refuse(Kind::unsupportedVersion);
    if (!isKnownMethod(method)) refuse(Kind::unknownMethod);

    Head parsed;
    parsed.request.method = std::string(method);
    std::string targetAuthority;
    parsed.request.path = pathOfTarget(target, method, targetAuthority);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // An empty line cannot occur before the terminator; a leading space or tab is obsolete line folding.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') refuse(Kind::malformedRequestLine);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) refuse(Kind::malformedRequestLine);
        const std::string name = lowerASCII(line.substr(0, colon));
        const std::string_view value = trimmedFieldValue(line.substr(colon + 1));
        auto [existing, inserted] = parsed.request.headers.try_emplace(name, value);
        if (inserted) continue;
        if (isSingleton(name)) refuse(Kind::malformedRequestLine);
        // Repeated list fields read as one comma-separated list.
        existing->second += ", ";
        existing->second += value;
    }

    const std::string* host = parsed.request.header("host");
    if (version == "HTTP/1.1" && !host) refuse(Kind::malformedRequestLine);
    // An absolute-form target names the host itself, and then Host is not looked at.
    parsed.request.authority = !targetAuthority.empty() ? targetAuthority : host ? *host : std::string();
    const std::string* length = parsed.request.header("content-length");
    if (parsed.request.header("transfer-encoding"))
        refuse(length ? Kind::malformedRequestLine : Kind::unsupportedTransferEncoding);
    parsed.bodyLength = length ? contentLength(*length) : 0;
    parsed.bodyStart = terminator + 4;
    return parsed;
}

std::optional<HTTPParse::Parsed> HTTPParse::parse(std::string_view buffer)
{
    std::optional<Head> head = parseHead(buffer);
    if (!head || buffer.size() - head->bodyStart < head->bodyLength) return std::nullopt;
    Parsed parsed;
    parsed.request = std::move(head->request);
    parsed.request.body = std::string(buffer.substr(head->bodyStart, head->bodyLength));
    parsed.consumed = head->bodyStart + head->bodyLength;
    return parsed;
}

std::string HTTPParse::response(int status, const std::map<std::string, std::string>& headers,
                                const std::optional<std::string>& body, bool withBody)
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
    if (body && withBody) out += *body;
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
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

} // namespace vellumo
