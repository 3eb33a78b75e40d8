#include "queries/LineCounts.h"

#include "database/Connection.h"
#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <optional>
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

// What the connections of one database file share: the layout and the latest expressions'
// counts of the data as it is now. One connection of its own, never writing, labels the
// data: its data version moves with every commit of any other connection (the readers',
// the writer's, another process's, schema changes included). A search whose read began
// between two equal readings of that version reads exactly the data the label names, so
// it may use and add what was read under it. Each layout and each expression's counts are
// read once per label: a connection that needs one being read waits for it.
template <typename T> struct Pending {
    std::shared_future<std::shared_ptr<const T>> result;
    std::uint64_t id = 0;
};

struct Shared {
    std::mutex mutex;
    std::string path;
    sqlite3* sentinel = nullptr;
    sqlite3_stmt* dataVersion = nullptr; // on the sentinel
    std::size_t users = 0;
    // Moves with each change the sentinel sees, and when it is opened again.
    std::uint64_t label = 0;
    std::int64_t version = -1;
    std::uint64_t nextID = 0;
    std::optional<Pending<Layout>> layout;
    std::list<std::pair<std::string, std::optional<Pending<Search>>>> counts; // most recent first

    ~Shared() { closeSentinel(); }

    void closeSentinel()
    {
        sqlite3_finalize(dataVersion);
        dataVersion = nullptr;
        if (sentinel)
            sqlite3_close_v2(sentinel);
        sentinel = nullptr;
    }

    void forgetAll()
    {
        ++label;
        version = -1;
        layout.reset();
        counts.clear();
    }

    // The label of the data as it is now; none when the file cannot be read.
    std::optional<std::uint64_t> currentLabel()
    {
        std::lock_guard lock(mutex);
        if (sentinel && hasMoved(sentinel)) {
            // The file was replaced: what was kept describes the old one.
            closeSentinel();
            forgetAll();
        }
        if (!sentinel) {
            if (sqlite3_open_v2(path.c_str(), &sentinel, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(sentinel, "PRAGMA data_version", -1, &dataVersion, nullptr) != SQLITE_OK) {
                closeSentinel();
                return std::nullopt;
            }
            sqlite3_busy_timeout(sentinel, 5000);
        }
        const bool read = sqlite3_step(dataVersion) == SQLITE_ROW;
        const std::int64_t now = read ? sqlite3_column_int64(dataVersion, 0) : 0;
        sqlite3_reset(dataVersion); // ends the sentinel's read
        if (!read)
            return std::nullopt;
        if (now != version) {
            forgetAll();
            version = now;
        }
        return label;
    }

    static bool hasMoved(sqlite3* db)
    {
        int moved = 0;
        return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
    }
};

constexpr std::size_t keptExpressions = 16;

std::mutex registryMutex;
std::unordered_map<std::string, std::shared_ptr<Shared>> sharedByPath;
// What a connection saw when it last read under a label: while its own view of the data
// is unchanged and the label current, it reads that label's data without asking the sentinel.
struct Seen {
    std::int64_t dataVersion = -1;
    std::int64_t schemaVersion = -1;
    std::int64_t changes = -1;
    std::uint64_t label = 0;
};

struct Registered {
    std::shared_ptr<Shared> shared;
    // Used only by the connection's own thread; the map's nodes never move.
    Seen seen;
};
std::unordered_map<sqlite3*, Registered> sharedByConnection;

// Called by SQLite as the connection closes (the destructor of the function registered
// alongside); the file's shared state goes with its last connection.
void forget(void* handle)
{
    std::shared_ptr<Shared> last;
    std::lock_guard lock(registryMutex);
    const auto found = sharedByConnection.find(static_cast<sqlite3*>(handle));
    if (found == sharedByConnection.end())
        return;
    std::shared_ptr<Shared> shared = found->second.shared;
    sharedByConnection.erase(found);
    if (--shared->users == 0) {
        sharedByPath.erase(shared->path);
        last = std::move(shared);
    }
}

void unused(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

// The connection's registration with the shared state of its file; none for a database
// without a file.
Registered* sharedFor(sqlite3* db)
{
    {
        std::lock_guard lock(registryMutex);
        const auto found = sharedByConnection.find(db);
        if (found != sharedByConnection.end())
            return &found->second;
    }
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return nullptr;
    // A function that nobody calls; its destructor tells us when the handle closes. Registered
    // outside the lock: SQLite calls the destructor at once when registering fails.
    if (sqlite3_create_function_v2(db, "vellumo_line_counts", 0, SQLITE_UTF8, db, unused, nullptr, nullptr,
                                   forget) != SQLITE_OK)
        throw SQLiteError::sql(sqlite3_errmsg(db), "vellumo_line_counts", sqlite3_extended_errcode(db));
    std::lock_guard lock(registryMutex);
    std::shared_ptr<Shared>& shared = sharedByPath[file];
    if (!shared) {
        shared = std::make_shared<Shared>();
        shared->path = file;
    }
    ++shared->users;
    Registered& registered = sharedByConnection[db];
    registered.shared = shared;
    return &registered;
}

// The value kept under the label in the slot `find` gives (made when `create`), read by
// `read` when nobody has; waits while another connection reads it. A read that failed is
// kept by nobody (the next caller tries again); a caller that waited for it reads on its
// own instead, so it fails only by its own budget.
template <typename T, typename Find, typename Read>
std::shared_ptr<const T> sharedValue(Shared& shared, std::uint64_t label, Find&& find, Read&& read)
{
    std::unique_lock lock(shared.mutex);
    std::optional<Pending<T>>* slot = shared.label == label ? find(true) : nullptr;
    if (!slot) {
        lock.unlock();
        return read();
    }
    if (*slot) {
        std::shared_future<std::shared_ptr<const T>> result = (*slot)->result;
        lock.unlock();
        try {
            return result.get();
        } catch (...) {
            return read();
        }
    }
    std::promise<std::shared_ptr<const T>> promise;
    const std::uint64_t id = ++shared.nextID;
    *slot = Pending<T>{promise.get_future().share(), id};
    lock.unlock();
    try {
        std::shared_ptr<const T> value = read();
        promise.set_value(value);
        return value;
    } catch (...) {
        promise.set_exception(std::current_exception());
        lock.lock();
        if (shared.label == label)
            if (std::optional<Pending<T>>* mine = find(false); mine && *mine && (*mine)->id == id)
                mine->reset();
        throw;
    }
}

// The layout kept under the label when it has been read already; none otherwise.
std::shared_ptr<const Layout> readyLayout(Shared& shared, std::uint64_t label)
{
    std::shared_future<std::shared_ptr<const Layout>> result;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.label != label || !shared.layout)
            return nullptr;
        result = shared.layout->result;
    }
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return nullptr;
    try {
        return result.get();
    } catch (...) {
        return nullptr;
    }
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

void Snapshot::restart() const
{
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SQLiteError::sql(sqlite3_errmsg(db_), "BEGIN", sqlite3_extended_errcode(db_));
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

bool rankedAhead(const RankedLine& a, const RankedLine& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.startedAt != b.startedAt)
        return a.startedAt > b.startedAt;
    return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.id < b.id;
}

Ranking rank(const std::string& expression, const Layout& layout, const std::vector<char>& chosen, std::size_t depth,
             Connection& connection)
{
    // Rank and meeting start decide before the ordinal, which is read only for the lines kept.
    auto ahead = [](const RankedLine& a, const RankedLine& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.startedAt > b.startedAt;
    };
    Ranking ranking;
    ranking.complete = {true, true};
    auto prune = [&](std::size_t v) {
        std::vector<RankedLine>& kept = ranking.lines[v];
        if (kept.size() <= depth)
            return;
        ranking.complete[v] = false;
        if (depth == 0) {
            kept.clear();
            return;
        }
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(depth - 1), kept.end(), ahead);
        const RankedLine last = kept[depth - 1];
        kept.erase(std::remove_if(kept.begin() + static_cast<std::ptrdiff_t>(depth), kept.end(),
                                  [&](const RankedLine& line) { return ahead(last, line); }),
                   kept.end());
    };
    static const char* const sql = "SELECT rowid, bm25(segments_fts) FROM segments_fts WHERE segments_fts MATCH ?";
    sqlite3* db = connection.handle();
    StatementHandle statement = prepare(db, sql);
    sqlite3_bind_text(statement.get(), 1, expression.data(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    stepAll(db, statement.get(), sql, [&](sqlite3_stmt* row) {
        const std::int64_t id = sqlite3_column_int64(row, 0);
        for (std::size_t v = 0; v < 2; ++v) {
            const std::vector<Run>& runs = layout.runs[v];
            auto run = std::upper_bound(runs.begin(), runs.end(), id,
                                        [](std::int64_t value, const Run& r) { return value < r.first; });
            if (run == runs.begin() || (--run)->last < id)
                continue;
            if (chosen[run->meeting]) {
                ranking.lines[v].push_back(RankedLine{sqlite3_column_double(row, 1),
                                                      layout.meetings[run->meeting].startedAt, 0, id, run->meeting});
                if (ranking.lines[v].size() >= 2 * depth + 4096)
                    prune(v);
            }
            break;
        }
    });
    for (std::size_t v = 0; v < 2; ++v) {
        prune(v);
        std::vector<RankedLine>& kept = ranking.lines[v];
        std::unordered_map<std::int64_t, std::size_t> at;
        for (std::size_t i = 0; i < kept.size(); ++i)
            at.emplace(kept[i].id, i);
        constexpr std::size_t perStatement = 500;
        for (std::size_t from = 0; from < kept.size(); from += perStatement) {
            std::string list;
            std::vector<SQLValue> ids;
            for (std::size_t i = from; i < std::min(kept.size(), from + perStatement); ++i) {
                list += list.empty() ? "?" : ", ?";
                ids.emplace_back(kept[i].id);
            }
            connection.forEach("SELECT id, ordinal FROM segments WHERE id IN (" + list + ")", ids, [&](const Row& row) {
                if (const auto found = at.find(row.int64("id").value_or(0)); found != at.end())
                    kept[found->second].ordinal = row.int64("ordinal").value_or(0);
                return true;
            });
        }
        std::sort(kept.begin(), kept.end(), rankedAhead);
    }
    return ranking;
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
    // What the search may share: only a read of its own that began between two equal labels
    // (so it reads the labelled data), on the file the label describes.
    std::shared_ptr<Shared> shared;
    std::uint64_t label = 0;
    Registered* registered = snapshot.own_ && sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE ? sharedFor(db) : nullptr;
    if (registered) {
        shared = registered->shared;
        Seen& seen = registered->seen;
        // The connection's own view: other connections' commits move its data version, its
        // own rows its change count, and a schema change of its own the schema version.
        auto ownView = [&] {
            const std::int64_t schema = pragmaValue(db, "PRAGMA schema_version"); // begins the read
            return Seen{pragmaValue(db, "PRAGMA data_version"), schema, sqlite3_total_changes64(db), 0};
        };
        Seen now = ownView();
        bool current = false;
        if (now.dataVersion == seen.dataVersion && now.schemaVersion == seen.schemaVersion && now.changes == seen.changes) {
            std::lock_guard lock(shared->mutex);
            current = shared->label == seen.label;
        }
        if (current) {
            label = seen.label;
        } else {
            // Read again between two readings of the sentinel.
            snapshot.restart();
            const std::optional<std::uint64_t> before = shared->currentLabel();
            now = ownView();
            const std::optional<std::uint64_t> after = before ? shared->currentLabel() : std::nullopt;
            if (before && before == after && !Shared::hasMoved(db)) {
                label = *before;
                seen = now;
                seen.label = label;
            } else {
                seen = Seen{};
                shared.reset();
            }
        }
    }
    if (!shared) {
        // Inside the caller's transaction (possibly with its own uncommitted changes), or while
        // the data changed: read afresh, keep nothing.
        std::vector<std::int64_t> matches = allMatches(expression, connection);
        if (matches.size() < commonMatches)
            return listedOnly(matches.size());
        std::shared_ptr<const Layout> layout = readLayout(connection);
        return Search{layout, count(*layout, std::move(matches), commonMatches)};
    }

    std::shared_ptr<const Search> found = sharedValue<Search>(
        *shared, label,
        [&](bool create) -> std::optional<Pending<Search>>* {
            auto& kept = shared->counts;
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if (it->first == expression) {
                    kept.splice(kept.begin(), kept, it);
                    return &kept.front().second;
                }
            if (!create)
                return nullptr;
            kept.emplace_front(expression, std::nullopt);
            if (kept.size() > keptExpressions)
                kept.pop_back();
            return &kept.front().second;
        },
        [&]() -> std::shared_ptr<const Search> {
            std::vector<std::int64_t> matches = allMatches(expression, connection);
            std::shared_ptr<const Layout> layout = readyLayout(*shared, label);
            // A rare word never waits for the layout: its sorted plan costs less than a layout read.
            if (matches.size() < commonMatches && !layout)
                return std::make_shared<const Search>(listedOnly(matches.size()));
            if (!layout)
                layout = sharedValue<Layout>(
                    *shared, label, [&](bool) { return &shared->layout; },
                    [&] { return std::shared_ptr<const Layout>(readLayout(connection)); });
            std::shared_ptr<const Counts> counts = count(*layout, std::move(matches), commonMatches);
            return std::make_shared<const Search>(Search{std::move(layout), std::move(counts)});
        });
    // Kept only for an expression listed on many lines. A rarer one is cheap to read again, and
    // kept, a stream of distinct rare words would push the few common ones out: the next search
    // of a common one would read every matching id again while the other searches of it wait.
    // Without a layout it is dropped too: once a layout is read, the same words get their counts.
    if (!found->layout || found->counts->listed < static_cast<std::int64_t>(commonMatches)) {
        std::lock_guard lock(shared->mutex);
        auto& kept = shared->counts;
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->first == expression) {
                if (it->second && it->second->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    kept.erase(it);
                break;
            }
    }
    return *found;
}

} // namespace vellumo::LineCounts
