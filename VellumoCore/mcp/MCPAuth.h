#pragma once

#include "mcp/ParsedRequest.h"

#include <optional>
#include <string>

namespace vellumo {

// The MCP server's bearer token: making one and checking a presented one.
namespace MCPAuth {

// 43 URL-safe Base64 characters of 32 secure random bytes. Throws std::runtime_error
// when the secure random source fails.
std::string generateToken();

// The token of an "authorization" header of the form "<bearer, any case> <token>".
std::optional<std::string> bearerToken(const ParsedRequest& request);

// Compares every byte of the expected token whatever the presented one holds, so the
// time taken does not tell how much of a guess was right. False for an empty expected
// token and for no presented token.
bool constantTimeEquals(const std::optional<std::string>& presented, const std::string& expected);

} // namespace MCPAuth

} // namespace vellumo
