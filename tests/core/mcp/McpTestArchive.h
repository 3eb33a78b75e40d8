/*
 * Builds a temporary support folder with two meeting groups, three speakers and three session
 * folders, then lets a Store index it. The constructor does all the work: the helpers write the
 * files first, and the store is created and synced last, so a finished object is ready to query.
 * The meetings differ on purpose in how much they carry, from one with summary, group and bindings
 * down to one with a bare transcript.
 */
#pragma once

// A small archive of three meetings, written as session folders and indexed by a
// real Store, for the tools and the server.

#include "foundation/Clock.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "store/Store.h"

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::test {

// Counts from midnight UTC of the given day, so mcpUtc(2026, 8, 1, 9, 30) is 09:30 UTC whatever
// the machine's time zone. Nothing checks the ranges.
inline SystemTime mcpUtc(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} +
           minutes{minute};
}

class McpTestArchive {
public:
    // Declaration order matters: each path is built from the one above it, and the settings file
    // lies inside `dir`. Destruction runs backwards, so this object lets go of its store before
    // the settings and the folder.
    TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path sessions = support / "Sessions";
    SettingsStore settings{dir / "settings.json"};
    std::shared_ptr<Store> store;

    McpTestArchive()
    {
        std::filesystem::create_directories(sessions);
        // The two names differ only in case, so a lookup by name that ignores case finds both
        // groups while the ids stay distinct.
        MeetingGroupStore::writeFile(support, {{"grp_team", "Team Sync", 0, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"},
                                               {"grp_other", "team sync", 1, "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"}});
        person("spkr_greta", "Greta", SpeakerState::named, false);
        person("spkr_me", "Ann", SpeakerState::named, true);
        person("spkr_ivan", "Ivan", SpeakerState::ignored, false);

        auto a = meeting("2026.08.01-0930", "mtg_a", mcpUtc(2026, 8, 1, 9, 30),
                         {line("me", 0, 3000, "We ship the budget on Friday"),
                          line("them", 4000, 9000, "The budget looks fine to me"),
                          line("me", 10000, 12000, "Great, see you/then")});
        writeJSON(a / "meeting.json", {{"group_id", "grp_team"}});
        // `source_segments` is 3 because the transcript above has three lines; change both
        // together. The second action has no owner, which covers the optional field.
        writeJSON(a / "summary.json",
                  {{"model", "gemma"}, {"task", "summary-v3"}, {"base_model", "gemma"}, {"source", "corrected"},
                   {"source_segments", 3}, {"created_at", "2026-08-01T11:00:00Z"}, {"title", "Budget review"},
                   {"summary", "We agreed the budget."}, {"topics", {"Budget"}}, {"questions", {"Who signs?"}},
                   {"decisions", {"Ship Friday"}},
                   {"actions", {{{"text", "Send notes"}, {"owner", "Ann"}}, {{"text", "Book room"}}}}});
        bind(a, {{"me", "spkr_me"}, {"them", "spkr_greta"}});

        auto b = meeting("2026.07.20-1000", "mtg_b", mcpUtc(2026, 7, 20, 10),
                         {line("me", 0, 2000, "Hello planning"), line("them", 2000, 5000, "Planning the launch")});
        // Only "them" is bound, and to the ignored speaker; "me" stays without a binding in this
        // meeting.
        bind(b, {{"them", "spkr_ivan"}});

        meeting("2026.06.01-0800", "mtg_c", mcpUtc(2026, 6, 1, 8), {line("me", 0, 1500, "Budget kickoff")});

        // The store comes after all the files, and get() waits for the sync, so no test starts on
        // a half-indexed archive.
        store = std::make_shared<Store>(support / "vellumo.sqlite", sessions, settings);
        store->sync().get();
    }

    static nlohmann::json line(const std::string& speaker, int start, int end, const std::string& text)
    {
        return {{"speaker", speaker}, {"start_ms", start}, {"end_ms", end}, {"text", text}, {"confidence", 0.9}};
    }

private:
    static void writeJSON(const std::filesystem::path& path, const nlohmann::json& json) { writeText(path, json.dump()); }

    void person(const std::string& id, const std::string& name, SpeakerState state, bool isSelf)
    {
        SpeakerFiles::write(SpeakerRecord{id, name, std::nullopt, isSelf, state, "2026-01-01T00:00:00Z",
                                          "2026-01-01T00:00:00Z"},
                            support / "Speakers");
    }

    // Folder name and start time are passed separately and nothing compares them, so the caller
    // keeps them in step, as "2026.08.01-0930" with 09:30.
    std::filesystem::path meeting(const std::string& name, const std::string& id, SystemTime start,
                                  const std::vector<nlohmann::json>& lines)
    {
        auto folder = sessions / name;
        std::filesystem::create_directories(folder);
        // The duration must agree with the end time: 30 minutes are 1800 seconds.
        SessionMeta::write(folder, id, start, start + std::chrono::minutes(30), 1800,
                           {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
        writeJSON(folder / "transcript.json", {{"engine", "whisper-cpp"}, {"model", "large-v3"},
                                               {"created_at", "2026-08-01T10:05:00Z"}, {"languages", {{"me", "en"}}},
                                               {"diarizer", "pyannote"}, {"segments", lines}});
        return folder;
    }

    static void bind(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& labels)
    {
        Bindings bindings;
        // A label given twice keeps its last id, because the assignment overwrites the earlier
        // entry.
        for (const auto& [label, id] : labels) bindings.labels[label] = {id, "manual", std::nullopt, "2026-08-01T12:00:00Z"};
        Bindings::write(folder, bindings);
    }
};

} // namespace vellumo::test
