#pragma once

#include <map>
#include <string>

namespace vellumo {

// One framed HTTP request of the MCP server.
struct ParsedRequest {
    // Upper-cased.
    std::string method;
    // The target without its query.
    std::string path;
    // Names lower-cased and trimmed, values trimmed; a repeated name keeps its last value.
    std::map<std::string, std::string> headers;
    // Exactly Content-Length bytes; empty without that header.
    std::string body;

    bool operator==(const ParsedRequest&) const = default;

    // The header's value, or none.
    const std::string* header(const std::string& lowerCaseName) const
    {
        auto found = headers.find(lowerCaseName);
        return found == headers.end() ? nullptr : &found->second;
    }
};

} // namespace vellumo
