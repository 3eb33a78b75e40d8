#pragma once

#include "ask/AskPlan.h"
#include "ask/AskResult.h"

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vellumo {

// The Ask history's JSON form of plans and results: camel-case keys, absent
// optionals left out, dates as seconds since 2001-01-01 UTC. Readers throw
// RecordDecodingError.

// Of an enumeration's object, the one member named after a case, with its value.
// Fails with "Invalid number of keys found, expected one." unless exactly one
// member names a case; other members are ignored.
std::pair<std::string, const nlohmann::json*> askSingleCase(const nlohmann::json& object,
                                                             std::initializer_list<std::string_view> cases);
// An enumeration case's object: {"<name>": payload}.
nlohmann::json askCase(std::string_view name, nlohmann::json payload);

void to_json(nlohmann::json& json, const DateRange& range);
void from_json(const nlohmann::json& json, DateRange& range);
void to_json(nlohmann::json& json, const AskFilter& filter);
void from_json(const nlohmann::json& json, AskFilter& filter);
void to_json(nlohmann::json& json, const AskPlan& plan);
void from_json(const nlohmann::json& json, AskPlan& plan);
void to_json(nlohmann::json& json, const MeetingBrief& brief);
void from_json(const nlohmann::json& json, MeetingBrief& brief);
void to_json(nlohmann::json& json, const MeetingDigest& digest);
void from_json(const nlohmann::json& json, MeetingDigest& digest);
void to_json(nlohmann::json& json, const ActionRow& row);
void from_json(const nlohmann::json& json, ActionRow& row);
void to_json(nlohmann::json& json, const AskStats::Person& person);
void from_json(const nlohmann::json& json, AskStats::Person& person);
void to_json(nlohmann::json& json, const AskStats& stats);
void from_json(const nlohmann::json& json, AskStats& stats);
void to_json(nlohmann::json& json, const AskResult& result);
void from_json(const nlohmann::json& json, AskResult& result);

} // namespace vellumo
