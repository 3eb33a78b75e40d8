#pragma once

#include "mcp/MCPPayload.h"

#include <nlohmann/json_fwd.hpp>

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

// Never throws: client mistakes come back as their message, other failures are logged
// (a safe and a sensitive record) and answered with the error's type name.
MCPToolResult call(const std::string& name, const nlohmann::json* arguments, Store& store);

MCPToolResult encodeResult(const nlohmann::json& payload);
MCPToolResult errorResult(const std::string& message);

// The group id named by the "group" argument (compared case-insensitively without a
// locale); empty without the argument.
std::vector<std::string> resolveGroup(const nlohmann::json* arguments, Store& store);

MCPPayload::MeetingList listMeetings(const nlohmann::json* arguments, Store& store);
MCPPayload::MeetingDetail getMeeting(const nlohmann::json* arguments, Store& store);
nlohmann::json listMeetingGroups(Store& store);
MCPPayload::PeopleList listPeople(Store& store);
MCPPayload::SearchResult searchTranscripts(const nlohmann::json* arguments, Store& store);
MCPPayload::TranscriptPage getTranscript(const nlohmann::json* arguments, Store& store);

} // namespace MCPTools

} // namespace vellumo
