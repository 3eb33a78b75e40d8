/*
 * Creates a fresh index database in a temporary folder and offers one insert helper per kind of
 * row. The helpers write through the same connection that connection() hands to the queries under
 * test, so a row can be read as soon as its helper returns. Values go in as given, with no
 * cross-checks here: counts, ordinals and ids agree only if the test makes them agree.
 */
#pragma once

// A real index database at the current schema, filled row by row, so each
// test states exactly the rows the queries read.

#include "database/Connection.h"
#include "store/Schema.h"

#include "TestSupport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vellumo::test {

// Whole seconds since 1970 of a UTC day and time.
inline std::int64_t utcSeconds(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    auto date = sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    // The date part is midnight UTC, and the time of day is added as plain seconds. 2025-03-12
    // 14:00 gives 1741737600 + 14 * 3600 = 1741788000.
    return duration_cast<seconds>(date.time_since_epoch()).count() + hour * 3600 + minute * 60 + second;
}

class QueriesTestArchive {
public:
    // Must stay declared before db: db's initializer builds its path from dir, and reverse
    // destruction closes the connection before dir goes away.
    TempDir dir;
    std::unique_ptr<Connection> db = Schema::open(dir / "index.sqlite");

    Connection& connection() { return *db; }

    // The folder is derived from the id, so meeting "m1" is found under "folder-m1" in results
    // keyed by folder.
    void meeting(const std::string& id, std::int64_t startedAt, std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> groupID = std::nullopt, std::int64_t duration = 1800,
                 const std::string& status = "transcribed")
    {
        db->run("INSERT INTO meetings (id, folder, title, group_id, started_at, duration_seconds, status) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {id, "folder-" + id, title, groupID, startedAt, duration, status});
    }

    void group(const std::string& id, const std::string& name, std::int64_t ordinal = 0)
    {
        db->run("INSERT INTO meeting_groups (id, name, ordinal) VALUES (?, ?, ?)", {id, name, ordinal});
    }

    void speaker(const std::string& id, const std::string& name)
    {
        db->run("INSERT INTO speakers (id, name, created_at, updated_at) VALUES (?, ?, 0, 0)", {id, name});
    }

    void participation(const std::string& meetingID, const std::string& label, const std::string& track,
                       std::optional<std::string> speakerID = std::nullopt,
                       std::optional<std::string> method = std::nullopt,
                       std::optional<double> score = std::nullopt, double seconds = 0)
    {
        db->run("INSERT INTO participations (meeting_id, label, track, speaker_id, method, match_score, "
                "speech_seconds) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {meetingID, label, track, speakerID, method, score, seconds});
    }

    // segmentCount is stored as stated and not counted from segment rows, so a test can make a
    // transcript grow without writing any lines.
    void transcript(const std::string& meetingID, const std::string& variant, std::int64_t segmentCount)
    {
        db->run("INSERT INTO transcripts (meeting_id, variant, engine, model, created_at, segment_count) "
                "VALUES (?, ?, 'engine', 'model', 0, ?)",
                {meetingID, variant, segmentCount});
    }

    void segment(const std::string& meetingID, std::int64_t ordinal, const std::string& label, std::int64_t startMs,
                 const std::string& text, const std::string& variant = "original")
    {
        // Each line lasts two seconds: a start of 1000 is stored with an end of 3000.
        db->run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {meetingID, variant, ordinal, label, startMs, startMs + 2000, text});
    }

    void summary(const std::string& meetingID, const std::string& text, const std::string& source = "original",
                 std::int64_t sourceSegments = 0, std::optional<std::string> title = std::nullopt,
                 std::int64_t createdAt = 0, const std::string& model = "model")
    {
        // The bound values follow the column list, not the parameter order: model comes last in
        // the signature but second here.
        db->run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, "
                "title, summary) VALUES (?, ?, 'summary', 'base', ?, ?, ?, ?, ?)",
                {meetingID, model, source, sourceSegments, createdAt, title, text});
    }

    void action(const std::string& meetingID, std::int64_t ordinal, const std::string& text,
                std::optional<std::string> owner = std::nullopt)
    {
        db->run("INSERT INTO action_items (meeting_id, ordinal, text, owner) VALUES (?, ?, ?, ?)",
                {meetingID, ordinal, text, owner});
    }

    // table: "summary_topics", "summary_questions" or "summary_decisions".
    void listItem(const std::string& table, const std::string& meetingID, std::int64_t ordinal, const std::string& text)
    {
        // A table name cannot be a bound parameter, so it is joined into the SQL. Pass only one of
        // the fixed names above.
        db->run("INSERT INTO " + table + " (meeting_id, ordinal, text) VALUES (?, ?, ?)", {meetingID, ordinal, text});
    }
};

} // namespace vellumo::test
