#include "queries/LineCounts.h"

#include "database/Connection.h"
#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vellumo::LineCounts {

namespace {

using StatementHandle = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

StatementHandle prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw SQLiteError::sql(sqlite3_errmsg(db), sql, sqlite3_extended_errcode(db));
    return StatementHandle(raw, sqlite3_finalize);
}

// Steps a statement to its end, handing each row over; throws when it fails.
template <typename OnRow> void stepAll(sqlite3* db, sqlite3_stmt* statement, const char* sql, OnRow&& onRow)
{
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        onRow(statement);
    if (status != SQLITE_DONE)
        throw SQLiteError::sql(sqlite3_errmsg(db), sql, sqlite3_extended_errcode(db));
}

std::shared_ptr<Layout> readLayout(Connection& connection)
{
    auto layout = std::make_shared<Layout>();
    std::unordered_map<std::string, std::uint32_t> byID;
    for (const Row& row : connection.query("SELECT id, folder, started_at FROM meetings")) {
        Meeting meeting{row.string("id").value_or(""), row.string("folder").value_or(""),
                        row.int64("started_at").value_or(0)};
        byID.emplace(meeting.id, static_cast<std::uint32_t>(layout->meetings.size()));
        layout->meetings.push_back(std::move(meeting));
    }
    struct Group {
        std::string meetingID;
        Variant variant;
        std::uint32_t meeting;
    };
    std::vector<Group> scattered;
    // A transcript whose ids fill its range exactly is one run; any other is split below.
    connection.forEach("SELECT meeting_id, variant, MIN(id) AS first, MAX(id) AS last, COUNT(*) AS n\n"
                       "FROM segments GROUP BY meeting_id, variant",
                       {}, [&](const Row& row) {
                           const std::string meetingID = row.string("meeting_id").value_or("");
                           const auto variant = variantFromText(row.string("variant").value_or(""));
                           const auto found = byID.find(meetingID);
                           if (!variant || found == byID.end())
                               return true;
                           const std::int64_t first = row.int64("first").value_or(0);
                           const std::int64_t last = row.int64("last").value_or(0);
                           if (last - first + 1 == row.int64("n").value_or(0))
                               layout->runs[slot(*variant)].push_back(Run{first, last, found->second});
                           else
                               scattered.push_back(Group{meetingID, *variant, found->second});
                           return true;
                       });
    for (const Group& group : scattered) {
        std::vector<Run>& runs = layout->runs[slot(group.variant)];
        connection.forEach("SELECT id FROM segments WHERE meeting_id = ? AND variant = ? ORDER BY id",
                           {group.meetingID, std::string(variantText(group.variant))}, [&](const Row& row) {
                               const std::int64_t id = row.int64("id").value_or(0);
                               if (!runs.empty() && runs.back().meeting == group.meeting && runs.back().last + 1 == id)
                                   runs.back().last = id;
                               else
                                   runs.push_back(Run{id, id, group.meeting});
                               return true;
                           });
    }
    for (auto& runs : layout->runs)
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    return layout;
}

std::shared_ptr<Counts> count(const Layout& layout, std::vector<std::int64_t> matches, std::size_t commonMatches)
{
    auto counts = std::make_shared<Counts>();
    counts->listed = static_cast<std::int64_t>(matches.size());
    for (std::size_t v = 0; v < 2; ++v) {
        std::vector<std::int64_t>& perMeeting = counts->perMeeting[v];
        std::vector<std::int64_t>& firstMatch = counts->firstMatch[v];
        perMeeting.assign(layout.meetings.size(), 0);
        firstMatch.assign(layout.meetings.size(), 0);
        auto at = matches.begin();
        for (const Run& run : layout.runs[v]) {
            at = std::lower_bound(at, matches.end(), run.first);
            const auto end = std::upper_bound(at, matches.end(), run.last);
            if (at == end)
                continue;
            perMeeting[run.meeting] += end - at;
            counts->total[v] += end - at;
            if (firstMatch[run.meeting] == 0 || *at < firstMatch[run.meeting])
                firstMatch[run.meeting] = *at;
            at = end;
        }
    }
    if (matches.size() < commonMatches)
        counts->matches = std::move(matches);
    return counts;
}

// What a connection keeps: the layout and the latest expressions' counts, valid while
// the database is as it was when they were read.
struct Kept {
    std::int64_t dataVersion = -1;
    std::int64_t schemaVersion = -1;
    std::int64_t ownChanges = -1;
    std::shared_ptr<const Layout> layout;
    std::list<std::pair<std::string, std::shared_ptr<const Counts>>> counts; // most recent first
};

constexpr std::size_t keptExpressions = 16;

std::mutex keptMutex;
std::unordered_map<sqlite3*, std::unique_ptr<Kept>> keptByConnection;

// Dropped when SQLite destroys the function registered alongside, as the connection closes.
void forget(void* handle)
{
    std::lock_guard lock(keptMutex);
    keptByConnection.erase(static_cast<sqlite3*>(handle));
}

void unused(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

Kept& keptFor(sqlite3* db)
{
    {
        std::lock_guard lock(keptMutex);
        auto found = keptByConnection.find(db);
        if (found != keptByConnection.end())
            return *found->second;
    }
    // A function that nobody calls; its destructor tells us when the handle closes. Registered
    // outside the lock: SQLite calls the destructor at once when registering fails.
    if (sqlite3_create_function_v2(db, "vellumo_line_counts", 0, SQLITE_UTF8, db, unused, nullptr, nullptr,
                                   forget) != SQLITE_OK)
        throw SQLiteError::sql(sqlite3_errmsg(db), "vellumo_line_counts", sqlite3_extended_errcode(db));
    std::lock_guard lock(keptMutex);
    return *keptByConnection.emplace(db, std::make_unique<Kept>()).first->second;
}

std::int64_t pragmaValue(sqlite3* db, const char* sql)
{
    StatementHandle statement = prepare(db, sql);
    std::int64_t value = 0;
    stepAll(db, statement.get(), sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
    return value;
}

} // namespace

Snapshot::Snapshot(Connection& connection) : db_(connection.handle())
{
    if (sqlite3_get_autocommit(db_) == 0)
        return;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SQLiteError::sql(sqlite3_errmsg(db_), "BEGIN", sqlite3_extended_errcode(db_));
    own_ = true;
}

Snapshot::~Snapshot()
{
    // An interrupted read may have ended the transaction already; a failed end is retried once.
    if (own_ && sqlite3_get_autocommit(db_) == 0 && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<Run> Layout::runsOf(std::uint32_t meeting, Variant variant) const
{
    std::vector<Run> found;
    for (const Run& run : runs[slot(variant)])
        if (run.meeting == meeting)
            found.push_back(run);
    return found;
}

std::vector<std::int64_t> allMatches(const std::string& expression, Connection& connection)
{
    static const char* const sql = "SELECT rowid FROM segments_fts WHERE segments_fts MATCH ?";
    sqlite3* db = connection.handle();
    StatementHandle statement = prepare(db, sql);
    sqlite3_bind_text(statement.get(), 1, expression.data(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    std::vector<std::int64_t> ids;
    stepAll(db, statement.get(), sql, [&](sqlite3_stmt* row) { ids.push_back(sqlite3_column_int64(row, 0)); });
    // The index lists by ascending id; sorting keeps the counting correct whatever it does.
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::int64_t> matchesWithin(const std::string& expression, std::int64_t first, std::int64_t last,
                                        Connection& connection)
{
    std::vector<std::int64_t> ids;
    connection.forEach("SELECT rowid AS id FROM segments_fts WHERE segments_fts MATCH ? AND rowid BETWEEN ? AND ?",
                       {expression, first, last}, [&](const Row& row) {
                           ids.push_back(row.int64("id").value_or(0));
                           return true;
                       });
    std::sort(ids.begin(), ids.end());
    return ids;
}

Search search(const std::string& expression, Connection& connection, const Snapshot& snapshot,
              std::size_t commonMatches)
{
    sqlite3* db = connection.handle();
    auto listedOnly = [](std::size_t listed) {
        auto counts = std::make_shared<Counts>();
        counts->listed = static_cast<std::int64_t>(listed);
        return Search{nullptr, std::move(counts)};
    };
    if (!snapshot.own_) {
        // Inside the caller's transaction (possibly with its own uncommitted changes): read afresh, keep nothing.
        std::vector<std::int64_t> matches = allMatches(expression, connection);
        if (matches.size() < commonMatches)
            return listedOnly(matches.size());
        std::shared_ptr<const Layout> layout = readLayout(connection);
        return Search{layout, count(*layout, std::move(matches), commonMatches)};
    }
    Kept& kept = keptFor(db);
    // Commits of other connections move the data version, rows this one changed its change
    // count, and a schema change (which neither counts) the schema version.
    const std::int64_t version = pragmaValue(db, "PRAGMA data_version");
    const std::int64_t schema = pragmaValue(db, "PRAGMA schema_version");
    const std::int64_t changes = sqlite3_total_changes64(db);
    if (version != kept.dataVersion || schema != kept.schemaVersion || changes != kept.ownChanges) {
        kept.layout.reset();
        kept.counts.clear();
        kept.dataVersion = version;
        kept.schemaVersion = schema;
        kept.ownChanges = changes;
    }
    for (auto it = kept.counts.begin(); it != kept.counts.end(); ++it)
        if (it->first == expression) {
            kept.counts.splice(kept.counts.begin(), kept.counts, it);
            return Search{kept.layout, kept.counts.front().second};
        }
    std::vector<std::int64_t> matches = allMatches(expression, connection);
    if (matches.size() < commonMatches && !kept.layout)
        return listedOnly(matches.size());
    if (!kept.layout)
        kept.layout = readLayout(connection);
    std::shared_ptr<const Counts> counts = count(*kept.layout, std::move(matches), commonMatches);
    kept.counts.emplace_front(expression, counts);
    if (kept.counts.size() > keptExpressions)
        kept.counts.pop_back();
    return Search{kept.layout, std::move(counts)};
}

} // namespace vellumo::LineCounts
