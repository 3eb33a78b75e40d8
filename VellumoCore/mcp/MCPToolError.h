#pragma once

#include <stdexcept>
#include <string>

namespace vellumo {

// Something an MCP client got wrong or asked for that does not exist. Its text goes
// back to the client unchanged, and it is never logged.
class MCPToolError : public std::runtime_error {
public:
    explicit MCPToolError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
    bool operator==(const MCPToolError& other) const { return description() == other.description(); }
};

} // namespace vellumo
