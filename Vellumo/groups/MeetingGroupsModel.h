#pragma once

#include "foundation/Observed.h"
#include "foundation/SerialExecutor.h"
#include "sessions/MeetingGroup.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class MainThread;
class MeetingGroupStore;
class StoreGateway;

// The user's meeting groups on the application side: what "MeetingGroups.json" holds, how
// many indexed meetings each has, and the user's edits with a failure text for each kind
// of failure. Its properties live on the main thread; the reads and edits run on its own
// executor and hand their results to the main thread. The futures are ready once the
// results were applied there.
class MeetingGroupsModel {
public:
    using Counts = std::map<std::string, std::int64_t>;

    MeetingGroupsModel(MeetingGroupStore& store, StoreGateway& gateway, MainThread& mainThread);
    ~MeetingGroupsModel();
    MeetingGroupsModel(const MeetingGroupsModel&) = delete;
    MeetingGroupsModel& operator=(const MeetingGroupsModel&) = delete;

    const Observed<std::vector<MeetingGroup>>& groups() const { return groups_; }
    // None when unknown (no index, or the count failed); a group missing from a table has no meetings.
    const Observed<std::optional<Counts>>& meetingCounts() const { return meetingCounts_; }
    const Observed<std::optional<std::string>>& lastFailure() const { return lastFailure_; }

    // `then`, when given, runs on the main thread right after the results were applied
    // (while the model exists), so callers can chain edits without waiting on the future.
    using Then = std::function<void()>;
    std::shared_future<void> reload(Then then = {});
    std::shared_future<void> deleteGroup(std::string id, Then then = {});
    std::shared_future<void> renameGroup(std::string id, std::string name, Then then = {});
    std::shared_future<void> createGroup(std::string name, Then then = {});

    // The text shown for a failed edit.
    static std::string failureText(const std::exception_ptr& error);

private:
    struct Outcome {
        std::optional<std::vector<MeetingGroup>> groups;
        std::optional<Counts> counts;
        std::optional<std::string> editFailure;
    };
    Outcome read();
    std::shared_future<void> edit(std::function<void()> change, Then then);
    std::shared_future<void> run(std::function<Outcome()> work, Then then);

    MeetingGroupStore& store_;
    StoreGateway& gateway_;
    MainThread& mainThread_;
    Observed<std::vector<MeetingGroup>> groups_;
    Observed<std::optional<Counts>> meetingCounts_;
    Observed<std::optional<std::string>> lastFailure_;
    // Results reach the main thread only while the model exists.
    std::shared_ptr<MeetingGroupsModel*> alive_;
    SerialExecutor executor_{"app.meeting-groups-model"};
};

} // namespace vellumo
