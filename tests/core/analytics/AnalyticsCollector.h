#pragma once

#include "foundation/Json.h"
#include "ScriptedHttpServer.h"

#include <vector>

namespace vellumo::test {

// An analytics collector that answers every post with `status`.
inline ScriptedHttpServer::Script analyticsCollector(int status = 200)
{
    return [status](const ScriptedHttpServer::Request&, int) {
        ScriptedHttpServer::Reply reply;
        reply.status = status;
        reply.body = "{}";
        return reply;
    };
}

// Every event of every batch posted to the collector, in order.
inline std::vector<Json> postedAnalyticsEvents(ScriptedHttpServer& server)
{
    std::vector<Json> events;
    for (const auto& request : server.requests()) {
        auto body = parseJson(request.body);
        if (!body) continue;
        for (const auto& event : (*body)["batch"]) events.push_back(event);
    }
    return events;
}

} // namespace vellumo::test
