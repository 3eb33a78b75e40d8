/*
 * Gives store tests a real Store over a temporary folder, and the means to fill that folder. A
 * test makes session folders through makeMeeting, may add the full set of documents with
 * writeEveryMeetingFile, and lets the store work on them. It then checks the result through the
 * second connection with count, or through the collected log with storeRecords. The dates in the
 * files, the sessions and the manual clock fit around one start time, so change them together.
 */
#pragma once

// A store over a temporary support folder, with session folders made to order
// and a second connection for looking at the rows the store wrote.

#include "foundation/Base64.h"
#include "foundation/Clock.h"
#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/SpeakerStore.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"
#include "store/Store.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::test {

// Vectors stand in the JSON files as base64 text over the bytes VectorCoding makes, so a vector
// and its file form can't drift apart here.
inline std::string vectorText(const std::vector<float>& values)
{
    return base64Encode(VectorCoding::encode(values));
}

// A unit vector in 4 dimensions at the given cosine to (1, 0, 0, 0).
inline std::vector<float> voiceAt(double cosine, int axis = 1)
{
    std::vector<float> v(4, 0.0f);
    v[0] = static_cast<float>(cosine);
    // The sine fills the second axis to keep the length at 1: voiceAt(0.6) gives (0.6, 0.8, 0, 0).
    // The axis must be 1 to 3, since 0 would overwrite the cosine, and a cosine beyond 1 or -1
    // would give NaN.
    v[axis] = static_cast<float>(std::sqrt(1 - cosine * cosine));
    return v;
}

// Every file the ingest reads beside "meta.json", each sound, with an overlay on each
// document; "bindings.json" binds "S1" to the person "spkr_known", whose file is
// written too. Returns that person, for a test to give a row.
inline SpeakerRecord writeEveryMeetingFile(const std::filesystem::path& folder, const std::filesystem::path& support)
{
    using nlohmann::json;
    // The edits files repeat these two times as "edited_from", which ties each set of edits to the
    // document it was made on.
    constexpr const char* transcriptCreated = "2025-03-12T15:05:00Z";
    constexpr const char* summaryCreated = "2025-03-12T15:10:00Z";
    auto fileLine = [](const char* speaker, int start, int end, const char* text) {
        return json{{"speaker", speaker}, {"start_ms", start}, {"end_ms", end}, {"text", text}, {"confidence", 0.5}};
    };
    json doc = {{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", transcriptCreated},
                {"languages", {{"them", "de"}, {"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", {fileLine("me", 0, 4000, "Welcome to the Café planning"), fileLine("S1", 5000, 40000, "Die Übergabe ist morgen früh geplant"),
                             fileLine("me", 41000, 45000, "Thanks")}}};
    writeText(folder / "transcript.json", doc.dump(2));
    // The key "2" is the index of the edited segment, the closing "Thanks", and the count of 3
    // matches the transcript above. The labels need json::object(), as bare braces would become
    // null.
    writeText(folder / "transcript.edits.json",
              json({{"edited_from", transcriptCreated}, {"segment_count", 3}, {"lines", {{"2", {{"text", "Thanks a lot"}}}}}, {"labels", json::object()}}).dump());
    writeText(folder / "transcript.corrected.json",
              json({{"model", "gemma"}, {"task", "review-v2"}, {"base_model", "gemma-base"}, {"created_at", "2025-03-12T15:07:00Z"},
                    {"segments", {fileLine("me", 0, 4000, "Welcome to the café planning."), fileLine("S1", 5000, 40000, "Die Übergabe ist morgen früh."),
                                  fileLine("me", 41000, 45000, "Thanks.")}}})
                  .dump());
    std::vector<json> chunks;
    // Two windows of 30 seconds with first and last segment inclusive. Segment 1 runs from 5000 to
    // 40000 ms, across the boundary at 30000, so it belongs to both chunks. The vector length must
    // agree with "dimensions" below.
    for (auto [s, e, f, l] : {std::tuple{0, 30000, 0, 1}, std::tuple{30000, 60000, 1, 2}})
        chunks.push_back({{"start_ms", s}, {"end_ms", e}, {"first_segment", f}, {"last_segment", l},
                          {"vector", vectorText(std::vector<float>(768, 0.25f))}});
    writeText(folder / "embeddings.json",
              json({{"model", "embeddinggemma-300m-4bit-mlx"}, {"dimensions", 768}, {"variant", "original"}, {"window_ms", 30000},
                    {"source", {{"size", 1}, {"mtime", 1.0}}}, {"created_at", transcriptCreated}, {"chunks", chunks}})
                  .dump());
    // Title and group id differ from those in "meeting.json" below, so a stored value shows which
    // file it came from. The second action has no owner, which covers the optional key.
    writeText(folder / "summary.json",
              json({{"model", "gemma"}, {"task", "summary-v3"}, {"base_model", "gemma-base"}, {"source", "corrected"},
                    {"source_segments", 3}, {"created_at", summaryCreated}, {"title", "Café planning"}, {"summary", "We planned the Übergabe."},
                    {"topics", {"Budget", "Timeline"}}, {"highlights", {1}}, {"questions", {"Who signs?"}}, {"decisions", {"Ship Friday"}},
                    {"actions", {{{"text", "Send notes"}, {"owner", "Ann"}}, {{"text", "Book room"}}}}, {"group_id", " grp_summary "},
                    {"chunks", 2}, {"failed_chunks", 0}})
                  .dump());
    writeText(folder / "summary.edits.json",
              json({{"edited_from", summaryCreated}, {"topics", {"Edited budget", "Timeline", "Risks"}}, {"highlights", {2, 0}}}).dump());
    // The speech seconds follow from the transcript: "me" speaks 4000 + 4000 ms, giving 8.0, and
    // "S1" speaks 35000 ms, giving 35.0. The two voices have a cosine of 0.1 to each other, far
    // enough apart not to be taken for one person.
    writeText(folder / "speakers.json",
              json({{"diarizer", "pyannote"},
                    {"labels", {{"me", {{"track", "mic"}, {"speech_seconds", 8.0}, {"space", "emb256"}, {"vector", vectorText(voiceAt(0.1, 2))}}},
                                {"S1", {{"track", "system"}, {"speech_seconds", 35.0}, {"space", "emb256"}, {"vector", vectorText(voiceAt(1.0))}}}}}})
                  .dump());
    SpeakerRecord known{"spkr_known", "Greta", std::nullopt, false, SpeakerState::named, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
    SpeakerFiles::write(known, support / "Speakers");
    Bindings bindings;
    bindings.labels["S1"] = {"spkr_known", "manual", std::nullopt, "2025-03-12T16:00:00Z"};
    Bindings::write(folder, bindings);
    writeText(folder / "meeting.json", json({{"title", "My title"}, {"group_id", "grp_user"}}).dump());
    return known;
}

// 14:00 UTC. A meeting of the default 3600 seconds ends at 15:00, before the 15:05 of its
// transcript, and the fixture's clock stands at 16:00, after both.
inline const SystemTime storeTestStart = std::chrono::sys_days{std::chrono::year{2025} / 3 / 12} + std::chrono::hours{14};

// Members are initialised in the order declared, and the paths build on one another, so dir must
// stay first. It is then also destroyed last, after everything that uses files inside it.
struct StoreTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path sessions = support / "Sessions";
    std::filesystem::path database = support / "vellumo.sqlite";
    std::filesystem::path people = support / "Speakers";
    SettingsStore settings{dir / "settings.json"};
    ManualClock clock{storeTestStart + std::chrono::hours{2}};
    std::shared_ptr<CollectingLogTarget> log = std::make_shared<CollectingLogTarget>();
    std::unique_ptr<Store> store;
    std::unique_ptr<Connection> look; // reads only

    void SetUp() override
    {
        // Creates the support folder on the way, which must exist before the database file can be
        // made in it.
        std::filesystem::create_directories(sessions);
        // Installed before the store is built, so that records logged while it opens are collected
        // too.
        PipelineLog::install({log});
        store = std::make_unique<Store>(database, sessions, settings, clock);
        look = Connection::open(database.string());
    }

    void TearDown() override
    {
        // Both connections close before the temporary folder goes away. The flush comes after the
        // store has ended and before the target is removed, so that its last records still reach
        // the log.
        look.reset();
        store.reset();
        PipelineLog::flush();
        PipelineLog::install({});
    }

    static nlohmann::json line(const std::string& speaker, int startMS, int endMS, const std::string& text)
    {
        return {{"speaker", speaker}, {"start_ms", startMS}, {"end_ms", endMS}, {"text", text}, {"confidence", 0.5}};
    }

    // A finished recording's folder; "name" is its folder name ("yyyy.MM.dd-HHmm").
    std::filesystem::path makeMeeting(const std::string& name, const std::string& id,
                                      const std::vector<nlohmann::json>& lines = {}, long long durationSeconds = 3600)
    {
        std::filesystem::path folder = sessions / name;
        std::filesystem::create_directories(folder);
        // The start is the same for each meeting, whatever date its folder name gives. The end is
        // derived from the duration, so the two agree.
        SessionMeta::write(folder, id, storeTestStart, storeTestStart + std::chrono::seconds{durationSeconds}, durationSeconds,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        // Without lines there is no "transcript.json" at all, rather than one with an empty
        // segment list.
        if (!lines.empty())
            writeTranscript(folder, lines);
        return folder;
    }

    static void writeTranscript(const std::filesystem::path& folder, const std::vector<nlohmann::json>& lines)
    {
        // The creation time is fixed, so writing a folder's transcript again leaves "created_at"
        // unchanged, and only the segments can differ.
        nlohmann::json doc = {{"engine", "whisper-cpp"},      {"model", "large-v3"}, {"created_at", "2025-03-12T15:05:00Z"},
                              {"languages", {{"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", lines}};
        writeText(folder / "transcript.json", doc.dump(2));
    }

    std::int64_t count(const std::string& sql, const std::vector<SQLValue>& values = {})
    {
        // The SQL must return a row with a non-null integer column named "n", as in "SELECT
        // COUNT(*) AS n".
        return look->query(sql, values).at(0).int64("n").value();
    }

    // Records of the store stage, in order, once delivered.
    std::vector<PipelineLogRecord> storeRecords()
    {
        // Records are delivered later than they are logged, so reading without this flush could
        // miss the newest ones.
        PipelineLog::flush();
        std::vector<PipelineLogRecord> records;
        for (auto& record : log->records())
            if (record.stage == PipelineStage::store)
                records.push_back(record);
        return records;
    }
};

} // namespace vellumo::test
