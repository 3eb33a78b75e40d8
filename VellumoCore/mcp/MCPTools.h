#pragma once

#include "mcp/MCPPayload.h"

#include "queries/QueryRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vellumo {

class Store;

// One text content item and the error flag: every answer of a tool call, good or bad.
struct MCPToolResult {
    std::string text;
    bool isError = false;
    bool operator==(const MCPToolResult&) const = default;
};

// The archive's six read-only tools: their definitions, the dispatch of a call by name
// and the tools themselves. Every read goes through the Store; nothing is kept between calls.
namespace MCPTools {

// The six definitions (name, description, inputSchema, annotations) in listing order;
// built once.
const nlohmann::json& catalog();

// How long each statement of a tool's search may run, and how long a request's calls
// may take in all, from when the request arrived.
inline constexpr std::chrono::milliseconds queryTime{3000};
// queryTime, the given stop (the client went away) and the request's deadline, if any.
QueryBudget budget(std::stop_token stop = {}, std::optional<std::chrono::steady_clock::time_point> until = {});

// Never throws: client mistakes come back as their message, a search that ran out of
// time says so, other failures are logged (a safe and a sensitive record) and answered
// with the error's type name. A call whose request's `deadline` has passed before it
// starts is not run and says so.
MCPToolResult call(const std::string& name, const nlohmann::json* arguments, Store& store,
                   std::stop_token stop = {}, std::optional<std::chrono::steady_clock::time_point> deadline = {});

MCPToolResult encodeResult(const nlohmann::json& payload);
MCPToolResult errorResult(const std::string& message);

// The group id named by the "group" argument (compared case-insensitively without a
// locale); empty without the argument.
std::vector<std::string> resolveGroup(const nlohmann::json* arguments, Store& store);

MCPPayload::MeetingList listMeetings(const nlohmann::json* arguments, Store& store,
                                     const QueryBudget& limits = budget());
MCPPayload::MeetingDetail getMeeting(const nlohmann::json* arguments, Store& store);
nlohmann::json listMeetingGroups(Store& store);
MCPPayload::PeopleList listPeople(Store& store);
MCPPayload::SearchResult searchTranscripts(const nlohmann::json* arguments, Store& store,
                                           const QueryBudget& limits = budget());
MCPPayload::TranscriptPage getTranscript(const nlohmann::json* arguments, Store& store,
                                         const QueryBudget& limits = budget());

} // namespace MCPTools

} // namespace vellumo
