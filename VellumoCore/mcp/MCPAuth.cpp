#include "mcp/MCPAuth.h"

#include "foundation/AccessToken.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cctype>

namespace vellumo::MCPAuth {

std::string generateToken() { return AccessToken::generate(); }

std::optional<std::string> bearerToken(const ParsedRequest& request)
{
    const std::string* value = request.header("authorization");
    if (!value) return std::nullopt;
    // At most one split at a space, empty pieces dropped.
    std::string_view rest(*value);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string scheme(rest.substr(0, space));
    std::string_view token = rest.substr(space + 1);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "bearer") return std::nullopt;
    std::string trimmed = trimmedWhitespace(token);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool constantTimeEquals(const std::optional<std::string>& presented, const std::string& expected)
{
    if (expected.empty() || !presented) return false;
    const std::string& given = *presented;
    volatile unsigned char difference = given.size() != expected.size() ? 1 : 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = given.empty() ? 0 : static_cast<unsigned char>(given[i % given.size()]);
        difference = difference | (static_cast<unsigned char>(expected[i]) ^ other);
    }
    return difference == 0;
}

} // namespace vellumo::MCPAuth
