#pragma once

// A store over a temporary support folder, with session folders made to order
// and a second connection for looking at the rows the store wrote.

#include "foundation/Clock.h"
#include "log/PipelineLog.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/SpeakerStore.h"
#include "database/Connection.h"
#include "store/Store.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::test {

// Counts what is read and written, by file name.
class CountingFileSystem : public RealFileSystem {
public:
    std::map<std::string, int> reads, writes;
    using RealFileSystem::readFile;
    FileRead readFile(const std::filesystem::path& path, std::uint64_t maxBytes) override
    {
        ++reads[path.filename().string()];
        return RealFileSystem::readFile(path, maxBytes);
    }
    std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents) override
    {
        ++writes[path.filename().string()];
        return RealFileSystem::writeFileAtomically(path, contents);
    }
};

inline const SystemTime storeTestStart = std::chrono::sys_days{std::chrono::year{2025} / 3 / 12} + std::chrono::hours{14};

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
        std::filesystem::create_directories(sessions);
        PipelineLog::install({log});
        store = std::make_unique<Store>(database, sessions, settings, clock);
        look = Connection::open(database.string());
    }

    void TearDown() override
    {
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
        SessionMeta::write(folder, id, storeTestStart, storeTestStart + std::chrono::seconds{durationSeconds}, durationSeconds,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        if (!lines.empty())
            writeTranscript(folder, lines);
        return folder;
    }

    static void writeTranscript(const std::filesystem::path& folder, const std::vector<nlohmann::json>& lines)
    {
        nlohmann::json doc = {{"engine", "whisper-cpp"},      {"model", "large-v3"}, {"created_at", "2025-03-12T15:05:00Z"},
                              {"languages", {{"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", lines}};
        writeText(folder / "transcript.json", doc.dump(2));
    }

    std::int64_t count(const std::string& sql, const std::vector<SQLValue>& values = {})
    {
        return look->query(sql, values).at(0).int64("n").value();
    }

    // Records of the store stage, in order, once delivered.
    std::vector<PipelineLogRecord> storeRecords()
    {
        PipelineLog::flush();
        std::vector<PipelineLogRecord> records;
        for (auto& record : log->records())
            if (record.stage == PipelineStage::store)
                records.push_back(record);
        return records;
    }
};

} // namespace vellumo::test
