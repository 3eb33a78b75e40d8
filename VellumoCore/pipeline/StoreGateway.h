#pragma once

#include "foundation/SerialExecutor.h"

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

    // The open index; none before it opened or after a failed opening.
    std::shared_ptr<Store> opened() const { return current(); }

private:
    std::shared_ptr<Store> current() const;

    mutable std::mutex mutex_;
    std::shared_ptr<Store> store_;
    std::function<void()> speakerChanged_;
    SerialExecutor executor_{"app.store-gateway"};
};

} // namespace vellumo
