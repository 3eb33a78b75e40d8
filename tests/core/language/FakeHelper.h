#pragma once

#include "ScriptedHttpServer.h"

#include "language/HelperError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo::test {

// The port of a loopback server standing in for the Helper.
inline std::uint16_t portOf(const ScriptedHttpServer& server)
{
    std::string url = server.url("");
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

inline ScriptedHttpServer::Reply reply(int status, std::string body)
{
    ScriptedHttpServer::Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The HelperError a call throws, if any.
template <typename F>
std::optional<HelperError> helperErrorOf(F&& call)
{
    try {
        call();
    } catch (const HelperError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace vellumo::test
