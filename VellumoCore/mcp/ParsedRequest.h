#pragma once

#include <chrono>
#include <map>
#include <string>

namespace vellumo {

// One framed HTTP request of the MCP server.
struct ParsedRequest {
    // As sent: methods are case-sensitive.
    std::string method;
    // The path of the target without its query ("/mcp" also for "http://127.0.0.1:3927/mcp").
    std::string path;
    // The host (and port) the request is addressed to: an absolute-form target's, else
    // the Host header's; empty when there is neither.
    std::string authority;
    // Names lower-cased, values trimmed; a repeated list field's values joined with ", ".
    std::map<std::string, std::string> headers;
    // Exactly Content-Length bytes; empty without that header.
    std::string body;
    // When its last byte arrived; zero when it did not come over a connection.
    std::chrono::steady_clock::time_point receivedAt{};

    bool operator==(const ParsedRequest&) const = default;

    // The header's value, or none.
    const std::string* header(const std::string& lowerCaseName) const
    {
        auto found = headers.find(lowerCaseName);
        return found == headers.end() ? nullptr : &found->second;
    }
};

} // namespace vellumo
