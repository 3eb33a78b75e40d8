#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

class SecretStore;

// The MCP server's bearer token in the user's secret store (service
// "com.tessaloom.vellumo.mcp", account "token"). Failures are logged without the token.
class MCPTokenStore {
public:
    static constexpr std::string_view service = "com.tessaloom.vellumo.mcp";
    static constexpr std::string_view account = "token";

    using Generator = std::function<std::string()>;

    explicit MCPTokenStore(SecretStore& secrets, Generator generate = {});

    // The stored token; none when there is none, when it is empty or not UTF-8, or when
    // the store cannot be read.
    std::optional<std::string> load();
    // Stores the token in place of any item there, so a damaged item never blocks a
    // new token. None when it cannot be stored.
    std::optional<std::string> save(const std::string& token);
    // A new token in place of the old one; none (the old one staying) on failure.
    std::optional<std::string> rotate();

private:
    SecretStore& secrets_;
    Generator generate_;
};

} // namespace vellumo
