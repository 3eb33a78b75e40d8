#pragma once

#include "foundation/Iso8601.h"
#include "summaries/ActionItem.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

class Connection;
struct Row;

// Which transcript of a meeting a line or a summary belongs to.
enum class Variant { original, corrected };

inline constexpr std::array<Variant, 2> allVariants{Variant::original, Variant::corrected};

// "original" or "corrected": the name the index and the files use.
std::string_view variantText(Variant variant);
// Nothing for any other text.
std::optional<Variant> variantFromText(std::string_view text);

// Order of the lines of a transcript query; what each means in SQL lives with the queries.
enum class Order { newestFirst, oldestFirst, bestMatch };

// A closed range of dates: both ends belong to it.
struct DateRange {
    SystemTime lowerBound;
    SystemTime upperBound;

    bool operator==(const DateRange&) const = default;
};

// How long each statement of a query may run, a moment by which every statement must
// have ended, and a token that ends it early; a statement past any of them fails with
// SQLiteError (SQLITE_INTERRUPT). No time and no moment: no limit.
struct QueryBudget {
    std::chrono::milliseconds time{0};
    std::stop_token stop;
    std::optional<std::chrono::steady_clock::time_point> until;

    bool operator==(const QueryBudget&) const = default;
};

// What spoken lines to return. An empty list places no restriction.
struct TranscriptQuery {
    // Alternatives: a line matches when it holds every word of at least one;
    // alternatives without words are ignored.
    std::vector<std::string> text;
    std::vector<std::string> speakerIDs;
    std::vector<std::string> meetingIDs;
    std::optional<DateRange> dateRange;
    Variant variant = Variant::original;
    Order order = Order::newestFirst;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
    QueryBudget budget;

    bool operator==(const TranscriptQuery&) const = default;
};

// What meetings to return. An empty list places no restriction.
struct MeetingQuery {
    // Alternatives matched against the summary, its lists and the original transcript's lines.
    std::vector<std::string> text;
    std::vector<std::string> speakerIDs;
    std::vector<std::string> meetingIDs;
    std::vector<std::string> groupIDs;
    std::optional<DateRange> dateRange;
    // true: only meetings with a stored summary; false: only those without; none: both.
    std::optional<bool> hasSummary;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
    QueryBudget budget;
    // What each record carries besides the meeting's own columns: everything, or what a
    // list of meetings shows: the participants and, of the summary, that there is one and
    // its title (its text, lists and other fields left at their defaults).
    enum class Parts { all, listing };
    Parts parts = Parts::all;

    bool operator==(const MeetingQuery&) const = default;
};

// One spoken line as the index returns it.
struct Utterance {
    std::string meetingID;
    std::string meetingFolder;
    std::optional<std::string> meetingTitle;
    SystemTime startedAt{}; // whole seconds
    std::string label;
    std::optional<std::string> speakerID;
    std::optional<std::string> speakerName;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    // Only for lines found by a text search: matched words in « », cut ends marked ….
    std::optional<std::string> snippet;

    bool operator==(const Utterance&) const = default;

    // Reads the columns "meeting_id", "folder", "title", "started_at", "label",
    // "speaker_id", "speaker_name", "start_ms", "end_ms", "text", "snippet";
    // a column that is missing or of another kind gives the field's default.
    static Utterance initFromRow(const Row& row);
};

// One speaker label of a meeting.
struct Participant {
    std::string label;
    std::string track = "system"; // "mic" or "system"
    std::optional<std::string> speakerID;
    std::optional<std::string> speakerName;
    std::optional<std::string> method;
    std::optional<double> matchScore;
    double speechSeconds = 0;

    bool operator==(const Participant&) const = default;

    static Participant initFromRow(const Row& row);
};

// A meeting's summary as stored in the index. Built only by Queries::summary,
// which also works out isStale.
struct SummaryRecord {
    std::optional<std::string> title;
    std::string text;
    std::vector<std::string> topics;
    std::vector<std::string> questions;
    std::vector<std::string> decisions;
    std::string model;
    Variant source = Variant::original;
    SystemTime createdAt{}; // whole seconds
    // Segments of the source transcript when the summary was written.
    std::int64_t sourceSegments = 0;
    // The source transcript changed since, or is gone.
    bool isStale = false;
    std::vector<ActionItem> actions;

    bool operator==(const SummaryRecord&) const = default;
};

// One meeting as the index returns it.
struct MeetingRecord {
    std::string id;
    std::string folder;
    std::optional<std::string> title;
    SystemTime startedAt{}; // whole seconds
    std::int64_t durationSeconds = 0;
    std::string status = "pending";
    std::optional<std::string> groupID;
    // Absent when the group id names no known group.
    std::optional<std::string> groupName;
    std::vector<Participant> participants; // ordered by label
    std::optional<SummaryRecord> summary;

    bool operator==(const MeetingRecord&) const = default;

    // The row's own columns, then the meeting's participants and summary read
    // on the connection. Throws SQLiteError when either read fails.
    static MeetingRecord initFromRow(const Row& row, Connection& connection);
    // The row's own columns only (no participants, no summary).
    static MeetingRecord initFromColumns(const Row& row);
};

// A date read from an integer column of whole seconds since 1970.
SystemTime dateFromSeconds(std::int64_t seconds);
// Whole seconds since 1970, truncated toward zero.
std::int64_t wholeSeconds(SystemTime date);

// JSON form of the records that Ask results carry to disk: camel-case keys,
// absent optionals left out (a missing or null key reads as absent), dates as
// seconds since 2001-01-01 00:00:00 UTC with fraction (the Ask history's form).
// Decoding throws RecordDecodingError when a required key is missing or has the
// wrong type, or a variant is neither "original" nor "corrected".
class RecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void to_json(nlohmann::json& json, Variant variant);
void from_json(const nlohmann::json& json, Variant& variant);
void to_json(nlohmann::json& json, const Utterance& utterance);
void from_json(const nlohmann::json& json, Utterance& utterance);
void to_json(nlohmann::json& json, const SummaryRecord& summary);
void from_json(const nlohmann::json& json, SummaryRecord& summary);

} // namespace vellumo
