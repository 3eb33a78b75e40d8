#pragma once

#include "mcp/HTTPConnection.h"
#include "mcp/ParsedRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vellumo {

class Store;

// Answers one HTTP request of the MCP interface: the bearer token first, then the
// Origin (a browser page must not reach the server through DNS rebinding), then the
// path, then the Model Context Protocol over the stateless Streamable HTTP transport:
// POST only, JSON answers, no sessions and no event stream. Each request is handled on
// its own; the only shared things are the store and the token.
class MCPProtocolServer {
public:
    static constexpr std::string_view name = "vellumo";
    static constexpr std::string_view version = "1.0.0";
    static constexpr std::string_view instructions =
        "Vellumo records and transcribes the user's meetings on their computer. These tools read that archive: what "
        "was said, by whom, in which meeting. Start with list_meetings or list_people to get ids, then filter "
        "search_transcripts by them. Everything here is read-only.";
    // Newest first; an initialize asking for another gets the newest.
    static constexpr std::array<std::string_view, 4> protocolVersions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                                      "2024-11-05"};

    MCPProtocolServer(std::shared_ptr<Store> store, std::string token);

    // `stop` is signalled when the client is gone; searches running for it end early.
    HTTPResponse handle(const ParsedRequest& request, std::stop_token stop = {}) const;

    // Whether an Origin header names this computer: http or https, host 127.0.0.1,
    // localhost or [::1], any port, nothing after it.
    static bool isLoopbackOrigin(std::string_view origin);

private:
    HTTPResponse transport(const ParsedRequest& request, const std::stop_token& stop) const;
    // The JSON-RPC response to one request message; none for a notification.
    std::optional<nlohmann::json> answer(const nlohmann::json& message, const std::stop_token& stop) const;

    std::shared_ptr<Store> store_;
    std::string token_;
};

} // namespace vellumo
