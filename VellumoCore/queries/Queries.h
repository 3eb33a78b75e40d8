#pragma once

#include "queries/QueryRecords.h"
#include "store/SQLValue.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

class Connection;

// Stateless reads over the index. Each statement is fixed text plus a clause
// assembled from fixed fragments; every value from a query record is bound,
// never spliced into the SQL. Run only on the Store's executor, on its one
// connection. A failing statement throws SQLiteError and nothing partial is
// returned.
namespace Queries {

// A meeting's speaker labels, ordered by label.
std::vector<Participant> participants(const std::string& meetingID, Connection& connection);

// The meeting's stored summary with its lists and staleness; none without a summaries row.
std::optional<SummaryRecord> summary(const std::string& meetingID, Connection& connection);

// The "text" of each row of one of the summary list tables ("summary_topics",
// "summary_questions", "summary_decisions") for the meeting, in stored order.
// The table name must be one of those three; any other yields an empty list.
std::vector<std::string> summaryTexts(std::string_view table, const std::string& meetingID,
                                      Connection& connection);

} // namespace Queries

} // namespace vellumo
