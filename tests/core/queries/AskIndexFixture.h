#pragma once

// A small index built row by row, for the Ask, people and semantic queries.

#include "speakers/VectorCoding.h"
#include "database/Connection.h"
#include "store/Schema.h"

#include "TestSupport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo::test {

struct AskIndex {
    TempDir dir;
    std::unique_ptr<Connection> db = Schema::open(dir / "index.sqlite");

    // Seconds since 1970 of a day in March 2025 at 09:00 UTC.
    static std::int64_t day(int n) { return 1740819600 + std::int64_t{n - 1} * 86400; }
    static std::chrono::system_clock::time_point at(std::int64_t seconds)
    {
        return std::chrono::system_clock::time_point{std::chrono::seconds{seconds}};
    }

    void meeting(const std::string& id, std::int64_t startedAt, std::int64_t duration = 3600,
                 std::optional<std::string> title = std::nullopt, std::optional<std::string> groupID = std::nullopt)
    {
        db->run("INSERT INTO meetings (id, folder, title, group_id, started_at, duration_seconds, status) "
                "VALUES (?, ?, ?, ?, ?, ?, 'ready')",
                {id, "folder-" + id, SQLValue(title), SQLValue(groupID), startedAt, duration});
    }

    void group(const std::string& id, const std::string& name)
    {
        db->run("INSERT INTO meeting_groups (id, name, ordinal) VALUES (?, ?, 0)", {id, name});
    }

    void speaker(const std::string& id, const std::string& name, const std::string& state = "named", bool isSelf = false)
    {
        db->run("INSERT INTO speakers (id, name, is_self, state, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0)",
                {id, name, isSelf ? 1 : 0, state});
    }

    void participation(const std::string& meetingID, const std::string& label, std::optional<std::string> speakerID,
                       double speechSeconds = 60, const std::string& track = "system")
    {
        db->run("INSERT INTO participations (meeting_id, label, track, speaker_id, speech_seconds) VALUES (?, ?, ?, ?, ?)",
                {meetingID, label, track, SQLValue(speakerID), speechSeconds});
    }

    void segment(const std::string& meetingID, std::int64_t ordinal, const std::string& label, std::int64_t startMs,
                 std::int64_t endMs, const std::string& text, const std::string& variant = "original")
    {
        db->run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {meetingID, variant, ordinal, label, startMs, endMs, text});
    }

    void summary(const std::string& meetingID, std::optional<std::string> title, const std::string& text = "Summary.",
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& actions = {})
    {
        db->run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, title, summary) "
                "VALUES (?, 'm', 'summary-v1', 'm', 'original', 0, 0, ?, ?)",
                {meetingID, SQLValue(title), text});
        std::int64_t ordinal = 0;
        for (const auto& [actionText, owner] : actions)
            db->run("INSERT INTO action_items (meeting_id, ordinal, text, owner) VALUES (?, ?, ?, ?)",
                    {meetingID, ordinal++, actionText, SQLValue(owner)});
    }

    std::int64_t chunk(const std::string& meetingID, std::int64_t startMs, std::int64_t endMs, std::int64_t firstSegment,
                       std::int64_t lastSegment, const std::string& text = "chunk", const std::string& variant = "original")
    {
        db->run("INSERT INTO transcript_chunks (meeting_id, variant, start_ms, end_ms, first_segment, last_segment, text) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {meetingID, variant, startMs, endMs, firstSegment, lastSegment, text});
        return *db->query("SELECT last_insert_rowid() AS id").front().int64("id");
    }

    void vector(std::int64_t chunkID, const std::vector<float>& values, const std::string& model = "embed",
                std::optional<std::int64_t> dim = std::nullopt)
    {
        db->run("INSERT INTO chunk_vectors (chunk_id, model, dim, vector) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(chunk_id) DO UPDATE SET model = excluded.model, dim = excluded.dim, vector = excluded.vector",
                {chunkID, model, dim.value_or(static_cast<std::int64_t>(values.size())), SQLValue(VectorCoding::encode(values))});
    }
};

} // namespace vellumo::test
