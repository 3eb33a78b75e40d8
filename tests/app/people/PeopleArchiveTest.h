#pragma once

#include "people/PeopleModel.h"

#include "QueueMainThread.h"
#include "RecordingAnalyticsSink.h"
#include "TestSupport.h"

#include "analytics/Analytics.h"
#include "pipeline/StoreGateway.h"
#include "sessions/SessionMeta.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "speakers/Bindings.h"
#include "store/Store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>

namespace vellumo::test {

namespace fs = std::filesystem;

// Who each (meeting id, label) names, as one side of the archive holds it.
using Who = std::map<std::pair<std::string, std::string>, std::string>;

// A real index over session folders with speaker labels, and the people model on it.
class PeopleArchiveTest : public ::testing::Test {
protected:
    PeopleArchiveTest()
    {
        Settings::registerDefaults(defaults);
        fs::create_directories(sessions);
        Analytics::install({analytics});
        gateway.setSpeakerChangeHandler([this] { ++speakerChanges; });
    }
    ~PeopleArchiveTest() override { Analytics::install({}); }

    std::shared_ptr<Store> openIndex()
    {
        EXPECT_TRUE(gateway.open(data / "vellumo.sqlite", sessions, defaults).get());
        return gateway.opened();
    }
    // A meeting in which each label says one long enough line.
    fs::path meeting(const std::string& folderName, const std::string& id, const std::vector<std::string>& labels)
    {
        const fs::path folder = sessions / folderName;
        fs::create_directories(folder);
        const auto start = *Iso8601::parse("2025-03-12T14:00:00Z");
        SessionMeta::write(folder, id, start, start + std::chrono::hours(1), 3600,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        nlohmann::json lines = nlohmann::json::array();
        int at = 0;
        for (const auto& label : labels) {
            lines.push_back({{"speaker", label}, {"start_ms", at}, {"end_ms", at + 4000},
                             {"text", "we should ship the release on friday"}, {"confidence", 0.5}});
            at += 5000;
        }
        writeText(folder / "transcript.json",
                        nlohmann::json{{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", "2025-03-12T15:05:00Z"},
                                       {"languages", {{"me", "en"}}}, {"diarizer", "pyannote"}, {"segments", lines}}
                            .dump());
        gateway.ingest(folder);
        folders[id] = folder;
        return folder;
    }
    std::string person(const std::string& name, SpeakerState state = SpeakerState::named)
    {
        auto store = gateway.opened();
        const auto record = store->createSpeaker(name).get();
        if (state != SpeakerState::named) store->setSpeakerState(record.id, state).get();
        return record.id;
    }
    void bind(const std::string& meetingID, const std::string& label, const std::string& personID)
    {
        gateway.opened()->bindLabel(meetingID, label, personID, "auto", 0.9).get();
    }
    void wait(const std::shared_future<void>& done)
    {
        ASSERT_TRUE(main.runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    bool waitFor(const std::shared_future<bool>& done)
    {
        EXPECT_TRUE(main.runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done.get();
    }
    // What the meetings' "bindings.json" files say.
    Who onDisk()
    {
        Who who;
        for (const auto& [id, folder] : folders)
            if (auto bindings = Bindings::read(folder))
                for (const auto& [label, entry] : bindings->labels) who[{id, label}] = entry.speakerID;
        return who;
    }
    // What the index says, read through the people queries.
    Who inIndex()
    {
        Who who;
        auto store = gateway.opened();
        for (const auto& someone : store->people().get())
            for (const auto& heard : store->personMeetings(someone.id).get())
                for (const auto& label : heard.labels) who[{heard.id, label}] = someone.id;
        return who;
    }
    std::vector<std::string> voiceBound()
    {
        Analytics::flush();
        std::vector<std::string> via;
        for (const auto& record : analytics->records())
            if (record.name == "people.voice_bound") via.push_back(record.properties.at("via").tokenValue().rawValue);
        return via;
    }

    ScopedXdgHome home;
    fs::path data = home.root() / "data";
    fs::path sessions = data / "Sessions";
    SettingsStore defaults{home.root() / "settings.json"};
    std::shared_ptr<RecordingAnalyticsSink> analytics = std::make_shared<RecordingAnalyticsSink>();
    std::atomic<int> speakerChanges{0};
    std::map<std::string, fs::path> folders;
    QueueMainThread main;
    StoreGateway gateway;
    PeopleModel model{gateway, sessions, main, [](std::chrono::milliseconds) {}};
};

} // namespace vellumo::test
