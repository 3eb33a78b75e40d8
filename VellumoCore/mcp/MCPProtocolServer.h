#pragma once

#include "mcp/HTTPConnection.h"
#include "mcp/ParsedRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vellumo {

class Store;

// Answers one HTTP request of the MCP interface: the bearer token first, then the
// Origin and the Host (a browser page must not reach the server through DNS rebinding),
// then the path, then the Model Context Protocol over the stateless Streamable HTTP
// transport: POST only, JSON answers, no sessions and no event stream. Each request is
// handled on its own; the only shared things are the store and the token. A request's
// tool calls share one time budget, counted from when the request was whole, so the
// time it waited for a thread counts too.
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
    // The versions from this one on have no JSON-RPC batches. A request without an
    // MCP-Protocol-Version header is taken as 2025-03-26, which has them.
    static constexpr std::string_view firstVersionWithoutBatches = "2025-06-18";

    MCPProtocolServer(std::shared_ptr<Store> store, std::string token);

    // `stop` is signalled when the client is gone; searches running for it end early.
    HTTPResponse handle(const ParsedRequest& request, std::stop_token stop = {}) const;

    // What can be decided on the head alone, as soon as it is in: the token, the Origin
    // and the Host. None when the request may go on.
    std::optional<HTTPResponse> checkHead(const ParsedRequest& head) const;
    // Whether answering the request reads the archive: a tools/call among its messages.
    // Everything else (initialize, ping, tools/list, every error) is answered without it.
    bool needsStore(const ParsedRequest& request) const;

    // Whether an Origin header names this computer: http or https, host 127.0.0.1,
    // localhost or [::1], any port, nothing after it.
    static bool isLoopbackOrigin(std::string_view origin);
    // Whether a Host (or an absolute target's authority) names this computer: 127.0.0.1,
    // localhost or [::1], in any letter case, with or without a port.
    static bool isLoopbackHost(std::string_view authority);

private:
    struct Messages;
    // The request's JSON-RPC messages, or the answer that refuses it.
    static Messages read(const ParsedRequest& request);
    HTTPResponse transport(const ParsedRequest& request, const std::stop_token& stop) const;
    // The JSON-RPC response to one request message; none for a notification.
    std::optional<nlohmann::json> answer(const nlohmann::json& message, const std::stop_token& stop,
                                         std::chrono::steady_clock::time_point deadline) const;

    std::shared_ptr<Store> store_;
    std::string token_;
};

} // namespace vellumo
