/*
 * Binds the callbacks the list model reads through to the live session index, store gateway,
 * speaker-edit counter and groups. The lambdas hold references, so those objects must outlive the
 * returned services and their copies. Values are read anew at each call, except the sessions root,
 * which is taken once. A store query gives false at once when no store is open; otherwise a
 * separate thread awaits its future and runs the answer callback there.
 */
#include "meetings/MeetingListServices.h"

#include "pipeline/StoreGateway.h"
#include "sessions/SessionIndex.h"
#include "sessions/SessionStore.h"
#include "status/SpeakerChanges.h"
#include "store/Store.h"

#include <thread>

namespace vellumo {
namespace {

// Waits for a store answer off the calling thread and hands it on; a failed query gives none.
template <typename Value>
void awaitAnswer(std::future<Value> pending, std::function<void(std::optional<Value>)> answer)
{
    // `get` blocks until the store has answered and rethrows a query's failure. The catch leaves
    // `value` empty instead, since an exception leaving a thread's function would end the program.
    std::thread([pending = std::move(pending), answer = std::move(answer)]() mutable {
        std::optional<Value> value;
        try {
            value = pending.get();
        } catch (...) {
        }
        answer(std::move(value));
    }).detach();
}

} // namespace

MeetingListModel::Services meetingListServices(SessionIndex& index, StoreGateway& gateway, SpeakerChanges& speakerChanges,
                                               const Observed<std::vector<MeetingGroup>>& groups,
                                               std::function<void(std::function<void(bool)>)> rebuildStore,
                                               std::function<void(std::chrono::milliseconds, std::function<void()>)> after)
{
    MeetingListModel::Services services;
    services.revision = [&index] { return index.revision(); };
    // The return type must be spelled out: a deduced one would return a copy, and the reference
    // handed on would dangle.
    services.sessions = [&index]() -> const std::vector<Session>& { return index.sessions(); };
    services.sessionsRoot = index.root();
    services.groups = [&groups] { return groups(); };
    services.speakerRevision = [&speakerChanges] { return speakerChanges.revision()(); };
    services.storeOpen = [&gateway] { return gateway.opened() != nullptr; };
    services.indexBuilding = [&gateway]() -> std::optional<std::pair<std::size_t, std::size_t>> {
        if (const auto building = gateway.building()) return std::make_pair(building->done, building->total);
        return std::nullopt;
    };
    // After false, `answer` is never called, so the caller must not wait for it.
    services.participants = [&gateway](std::vector<std::string> folders, auto answer) {
        const auto store = gateway.opened();
        if (!store) return false;
        awaitAnswer(store->participantsByFolder(std::move(folders)), std::move(answer));
        return true;
    };
    services.segmentMatches = [&gateway](std::string text, auto answer) {
        const auto store = gateway.opened();
        if (!store) return false;
        awaitAnswer(store->segmentMatches(std::move(text)), std::move(answer));
        return true;
    };
    services.rebuildStore = std::move(rebuildStore);
    services.storageBytes = [](const std::filesystem::path& root) { return SessionStore::storageUse(root).bytes; };
    services.after = std::move(after);
    return services;
}

} // namespace vellumo
