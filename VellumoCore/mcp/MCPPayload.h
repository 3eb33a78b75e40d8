#pragma once

#include "queries/QueryRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The JSON documents the MCP tools answer with. Keys are fixed snake_case tables;
// dates are UTC internet date-times with whole seconds; absent optionals are left out,
// except in MeetingDetail, which writes them as null. Only ever encoded.
namespace MCPPayload {

// The one encoding of every payload: compact, keys sorted, "/" unescaped.
std::string encode(const nlohmann::json& payload);
// 2026-08-01T07:30:15Z.
std::string date(SystemTime time);

struct Line {
    std::string meetingID;
    std::string meetingFolder;
    std::optional<std::string> meetingTitle;
    std::string meetingStartedAt;
    std::string label;
    std::optional<std::string> speakerID;
    std::optional<std::string> speakerName;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    std::optional<std::string> snippet;

    static Line fromUtterance(const Utterance& utterance);
    nlohmann::json json() const;
};

struct SearchResult {
    std::vector<Line> lines;
    std::int64_t totalMatches = 0;
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    std::int64_t returned = 0;
    nlohmann::json json() const;
};

struct Participant {
    std::string label;
    std::string track;
    std::optional<std::string> speakerID;
    std::optional<std::string> speakerName;
    std::optional<std::string> method;
    std::optional<double> matchScore;
    double speechSeconds = 0;
    nlohmann::json json() const;
};

struct Action {
    std::string text;
    std::optional<std::string> owner;
    nlohmann::json json() const;
};

struct Summary {
    std::optional<std::string> title;
    std::string text;
    std::vector<std::string> topics;
    std::vector<std::string> openQuestions;
    std::vector<Action> actionItems;
    std::string model;
    std::string source;
    std::string createdAt;
    bool isStale = false;
    nlohmann::json json() const;
};

struct Meeting {
    std::string id;
    std::string folder;
    std::optional<std::string> title;
    std::optional<std::string> group;
    std::string startedAt;
    std::int64_t durationSeconds = 0;
    std::string status;
    std::vector<std::string> participants;
    bool hasSummary = false;

    static Meeting fromRecord(const MeetingRecord& record);
    nlohmann::json json() const;
};

struct MeetingDetail {
    std::string id;
    std::string folder;
    std::optional<std::string> title;
    std::optional<std::string> group;
    std::string startedAt;
    std::int64_t durationSeconds = 0;
    std::string status;
    std::vector<Participant> participants;
    std::optional<Summary> summary;

    static MeetingDetail fromRecord(const MeetingRecord& record);
    nlohmann::json json() const;
};

struct MeetingList {
    std::vector<Meeting> meetings;
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    std::int64_t returned = 0;
    nlohmann::json json() const;
};

struct TranscriptPage {
    std::string meetingID;
    std::string variant;
    std::vector<Line> segments;
    std::int64_t totalSegments = 0;
    std::int64_t offset = 0;
    std::int64_t limit = 0;
    nlohmann::json json() const;
};

struct Person {
    std::string id;
    std::string name;
    bool isSelf = false;
    std::int64_t meetingCount = 0;
    double speechSeconds = 0;
    nlohmann::json json() const;
};

struct PeopleList {
    std::vector<Person> people;
    nlohmann::json json() const;
};

} // namespace MCPPayload

} // namespace vellumo
