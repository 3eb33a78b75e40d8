#pragma once

#include "foundation/SerialExecutor.h"

#include "speakers/SpeakerRecord.h"

#include <filesystem>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>

namespace vellumo {

class SettingsStore;
class Store;

// The application's path to the index: opens it in the background and carries ingests
// to it. Until the database opened (or when it failed to open) ingests do nothing.
class StoreGateway {
public:
    StoreGateway();
    ~StoreGateway();
    StoreGateway(const StoreGateway&) = delete;
    StoreGateway& operator=(const StoreGateway&) = delete;

    // Opens (or rebuilds) the index off the calling thread and reconciles it with the session
    // folders; the future tells whether it opened. An open store is closed first. A failure is
    // logged with its reason and leaves no store.
    std::future<bool> open(std::filesystem::path databaseURL, std::filesystem::path sessionsRoot,
                           const SettingsStore& defaults);
    bool isOpen() const;
    // How far the index being opened has come: the session folders reconciled of all, while an
    // opening runs (the first one on a large archive takes a while); none otherwise.
    struct Building {
        std::size_t done = 0;
        std::size_t total = 0;
        bool operator==(const Building&) const = default;
    };
    std::optional<Building> building() const;
    // Ingests one session folder once the index is open; `done` runs afterwards on the
    // gateway's executor, also when there is no store.
    void startIngest(std::filesystem::path folder, std::function<void()> done = {});
    // The same, returning once the ingest has run (off the gateway's executor). A failure is logged, not thrown.
    void ingest(std::filesystem::path folder);
    // Removes a meeting from the index by its folder name; the folder is not touched.
    void deleteMeeting(std::string folderName, std::function<void()> done = {});
    // The meetings the index holds; none without a store.
    std::optional<long long> meetingCount();
    // Copies "MeetingGroups.json" into the index; nothing without a store. A failure is logged.
    void reloadMeetingGroups();
    // Meetings filed under each group id; none without a store or when the count fails.
    std::optional<std::map<std::string, std::int64_t>> meetingGroupCounts();
    // Runs after each successful write that can change which person a speaker label names
    // (on the gateway's executor).
    void setSpeakerChangeHandler(std::function<void()> handler);

    // Reconciles the index with the folders; a failure is logged.
    std::future<void> sync();

    // People. Each answers whether the write took (false, or none, without a store); a
    // failure is logged and never thrown. Names are passed on as given.
    // Renames and marks the person named; a failed state change does not undo the rename.
    std::future<bool> renamePerson(std::string id, std::string name);
    std::future<bool> setSpeakerState(std::string id, SpeakerState state);
    // Moves the first person's meetings and bindings to the second and deletes the first.
    std::future<bool> mergePerson(std::string removedID, std::string keptID);
    std::future<bool> deletePerson(std::string id);
    // Where a moved speaker label goes: an existing person, or a new one of this name.
    struct MoveTarget {
        std::optional<std::string> personID;
        std::string newPersonName;
        static MoveTarget person(std::string id) { return {std::move(id), {}}; }
        static MoveTarget newPerson(std::string name) { return {std::nullopt, std::move(name)}; }
    };
    // Binds a meeting's speaker label by hand; the person it is now bound to, or none. A person
    // created before a failed bind stays.
    std::future<std::optional<std::string>> moveLabel(std::string meetingID, std::string label, MoveTarget target);

    // The open index; none before it opened or after a failed opening.
    std::shared_ptr<Store> opened() const { return current(); }

private:
    std::shared_ptr<Store> current() const;
    void speakerChanged() const;
    // Runs a people write on the executor: false without a store; a failure is logged with
    // `prefix` and answers false.
    std::future<bool> personWrite(std::string prefix, std::function<void(Store&)> write);

    mutable std::mutex mutex_;
    std::shared_ptr<Store> store_;
    std::optional<Building> building_;
    std::function<void()> speakerChanged_;
    SerialExecutor executor_{"app.store-gateway"};
};

} // namespace vellumo
