#pragma once

#include "ask/AskPlan.h"
#include "ask/AskResult.h"
#include "queries/MeetingSeries.h"
#include "queries/QueryRecords.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

class Connection;

// Read-only queries that fetch the material an Ask answer is written from.
// Run on the Store's executor with its connection; every value is bound, and
// a failing statement throws SQLiteError with nothing partial returned.
namespace AskQueries {

// A named meeting the index does not hold.
class TranscriptError : public std::runtime_error {
public:
    enum class Kind { meetingNotFound };

    static TranscriptError meetingNotFound(std::string meetingID);

    Kind kind() const { return kind_; }
    const std::string& meetingID() const { return meetingID_; }
    bool operator==(const TranscriptError& other) const { return kind_ == other.kind_ && meetingID_ == other.meetingID_; }

private:
    TranscriptError(Kind kind, std::string meetingID);

    Kind kind_;
    std::string meetingID_;
};

// The one meeting read whole.
struct MeetingTranscript {
    MeetingBrief meeting;
    std::optional<SummaryRecord> summary;
    std::vector<Utterance> lines; // the original transcript in spoken order
};

// The records the plan's intent asks for under its filter, with their total.
AskResult results(const AskPlan& plan, Connection& connection);

// Count, summed length, date range and per-person tallies of the matching meetings.
AskStats stats(const MeetingQuery& query, Connection& connection);

// The action items of the listed meetings (newest first), numbered across them.
std::vector<ActionRow> actions(const MeetingQuery& query, Connection& connection);

// Every action item of every matching meeting, beyond the listed ones.
std::int64_t countActions(const MeetingQuery& query, Connection& connection);

// Every meeting of the archive, newest first, with its own title or else its summary's.
std::vector<MeetingSeries::Input> seriesInputs(Connection& connection);

// The meeting's brief, summary and every original line, oldest first.
// Throws TranscriptError::meetingNotFound when the index has no such meeting.
MeetingTranscript transcript(const std::string& meetingID, Connection& connection);

} // namespace AskQueries

} // namespace vellumo
