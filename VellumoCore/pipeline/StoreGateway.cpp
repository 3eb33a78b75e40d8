/*
 * Keeps at most one open Store and runs all work on it through a single serial executor, so
 * openings, ingests, deletions, syncs and people edits take their turn instead of overlapping.
 * Each task fetches the store afresh through current() and does nothing, or answers none or false,
 * when there is none. mutex_ guards store_ and building_, which other threads read directly;
 * speakerChanged_ is touched on the executor alone and needs no lock. Successful ingests and
 * people writes call the change handler once the index has taken them.
 */
#include "pipeline/StoreGateway.h"

#include "analytics/Analytics.h"
#include "log/PipelineLog.h"
#include "store/Store.h"

#include <chrono>
#include <exception>

namespace vellumo {

namespace {

// Ingest and deletion failures are counted: they lose a meeting from search.
void reportFailure(const char* reason, const std::exception& error, SystemTime now)
{
    Analytics::capture(now, [&]() -> AnalyticsEvent {
        const auto failure = AnalyticsFailure::describe(error);
        return AnalyticsEvent::ErrorOccurred{PipelineStage::store, AnalyticsToken::literal(reason), failure.first,
                                             failure.second, false};
    });
}

} // namespace

StoreGateway::StoreGateway() = default;

StoreGateway::~StoreGateway()
{
    // Queued tasks capture this and may still fetch the store, so they are let through before it
    // is dropped. Whoever still holds a pointer from opened() keeps the Store alive beyond this.
    executor_.drain();
    std::lock_guard lock(mutex_);
    store_.reset();
}

// `defaults` is captured by reference and read when the task runs, so it must outlive the opening,
// not just this call.
std::future<bool> StoreGateway::open(std::filesystem::path databaseURL, std::filesystem::path sessionsRoot,
                                     const SettingsStore& defaults)
{
    return executor_.submit([this, databaseURL = std::move(databaseURL), sessionsRoot = std::move(sessionsRoot),
                             &defaults]() {
        // Opening again closes the open store first: two connections to one index would
        // each believe they own its schema and write-ahead log.
        std::shared_ptr<Store> previous;
        {
            // From here until the new store is in place isOpen() is false, and tasks cannot
            // overlap with the opening because it occupies the executor. The empty Building makes
            // building() answer 0 of 0 instead of none, which is how an opening that has counted
            // nothing yet looks.
            std::lock_guard lock(mutex_);
            previous = std::move(store_);
            building_ = Building{};
        }
        // Released outside the lock, so closing a store does not hold up isOpen() and building()
        // on other threads.
        previous.reset();
        try {
            auto store = std::make_shared<Store>(databaseURL, sessionsRoot, defaults);
            // The progress callback takes mutex_, so the lock must not be held while waiting for
            // this sync. After 3 of 120 folders building() answers {3, 120}.
            store->sync([this](std::size_t done, std::size_t total) {
                     std::lock_guard lock(mutex_);
                     building_ = Building{done, total};
                 }).get();
            // The store is published only after the whole reconcile succeeded. If the constructor
            // or the sync throws, store_ stays empty and later tasks find no store.
            std::lock_guard lock(mutex_);
            store_ = std::move(store);
            building_.reset();
            return true;
        } catch (const std::exception& error) {
            {
                std::lock_guard lock(mutex_);
                building_.reset();
            }
            // The description may name the user's folders: only the error's type goes to the safe log.
            PipelineLog::logError(PipelineStage::app, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) {
                                      return "failed to open the database: " + text +
                                             ". Search and speaker matching are unavailable this run";
                                  });
            return false;
        }
    });
}

std::optional<StoreGateway::Building> StoreGateway::building() const
{
    std::lock_guard lock(mutex_);
    return building_;
}

bool StoreGateway::isOpen() const
{
    std::lock_guard lock(mutex_);
    return store_ != nullptr;
}

void StoreGateway::startIngest(std::filesystem::path folder, std::function<void()> done)
{
    // `done` stands outside both the store check and the try block, so it also runs after a failed
    // ingest. ingest() relies on this: it would wait forever if one path skipped the call.
    executor_.post([this, folder = std::move(folder), done = std::move(done)] {
        if (auto store = current()) {
            const auto session = folder.filename().string();
            try {
                // Waiting here keeps the executor busy until the store has finished, so the next
                // task cannot start early, and it turns a failure into an exception that can be
                // logged.
                store->ingest(folder).get();
                // The index holds the meeting before anyone hears of the change.
                speakerChanged();
                PipelineLog::log(PipelineStage::store, PipelineSeverity::info, session, PipelinePrivacy::safe, "ingested");
            } catch (const std::exception& error) {
                // One time is taken for both the log entry and the analytics event, so the two
                // carry the same moment.
                const auto now = std::chrono::system_clock::now();
                PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, session, error, now,
                                      [](const std::string& text) { return "ingest failed: " + text; });
                reportFailure("decode_failed", error, now);
            }
        }
        if (done) done();
    });
}

void StoreGateway::ingest(std::filesystem::path folder)
{
    // The promise lives on this stack and the callback refers to it, which holds because the
    // function does not return before the callback has fired. Called on the executor itself it
    // would wait for a task queued behind it and never return.
    std::promise<void> done;
    auto finished = done.get_future();
    startIngest(std::move(folder), [&done] { done.set_value(); });
    finished.wait();
}

void StoreGateway::deleteMeeting(std::string folderName, std::function<void()> done)
{
    executor_.post([this, folderName = std::move(folderName), done = std::move(done)] {
        if (auto store = current()) {
            try {
                store->removeMeeting(folderName).get();
                PipelineLog::log(PipelineStage::store, PipelineSeverity::info, folderName, PipelinePrivacy::safe, "deleted");
            } catch (const std::exception& error) {
                const auto now = std::chrono::system_clock::now();
                PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, folderName, error, now,
                                      [](const std::string& text) { return "delete failed: " + text; });
                reportFailure("delete_failed", error, now);
            }
        }
        if (done) done();
    });
}

std::optional<long long> StoreGateway::meetingCount()
{
    // Waits its turn behind everything already queued, an opening included, so the caller can be
    // blocked for as long as that work takes.
    return executor_.sync([this]() -> std::optional<long long> {
        auto store = current();
        if (!store) return std::nullopt;
        return store->meetingCount().get();
    });
}

void StoreGateway::reloadMeetingGroups()
{
    executor_.sync([this] {
        auto store = current();
        if (!store) return;
        try {
            store->reloadGroups().get();
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) { return "mirroring the meeting groups failed: " + text; });
        }
    });
}

std::optional<std::map<std::string, std::int64_t>> StoreGateway::meetingGroupCounts()
{
    return executor_.sync([this]() -> std::optional<std::map<std::string, std::int64_t>> {
        auto store = current();
        if (!store) return std::nullopt;
        try {
            return store->groupCounts().get();
        } catch (const std::exception&) {
            // A failed count gives the same answer as a missing store, and nothing is logged.
            return std::nullopt;
        }
    });
}

void StoreGateway::setSpeakerChangeHandler(std::function<void()> handler)
{
    // Swapped on the executor, so no task sees the handler change halfway. Once this returns,
    // later tasks use the new one.
    executor_.sync([this, &handler] { speakerChanged_ = std::move(handler); });
}

std::future<void> StoreGateway::sync()
{
    return executor_.submit([this] {
        auto store = current();
        if (!store) return;
        try {
            store->sync().get();
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) { return "sync failed: " + text; });
        }
    });
}

std::future<bool> StoreGateway::personWrite(std::string prefix, std::function<void(Store&)> write)
{
    return executor_.submit([this, prefix = std::move(prefix), write = std::move(write)] {
        auto store = current();
        if (!store) return false;
        try {
            // `write` has to wait for its own store futures: only what it throws during this call
            // is caught, and a future it dropped would count as a success.
            write(*store);
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, std::nullopt, error,
                                  [&prefix](const std::string& text) { return prefix + text; });
            return false;
        }
        // Runs before the returned future becomes ready, so a caller that waited for true knows
        // the handler has already been called.
        speakerChanged();
        return true;
    });
}

std::future<bool> StoreGateway::renamePerson(std::string id, std::string name)
{
    return personWrite("rename failed: ", [id = std::move(id), name = std::move(name)](Store& store) {
        // The rename is complete before the state change begins, so a person is not marked named
        // while still carrying the old name.
        store.renameSpeaker(id, name).get();
        store.setSpeakerState(id, SpeakerState::named).get();
    });
}

std::future<bool> StoreGateway::setSpeakerState(std::string id, SpeakerState state)
{
    return personWrite("speaker state change failed: ",
                       [id = std::move(id), state](Store& store) { store.setSpeakerState(id, state).get(); });
}

std::future<bool> StoreGateway::mergePerson(std::string removedID, std::string keptID)
{
    return personWrite("merge failed: ", [removedID = std::move(removedID), keptID = std::move(keptID)](Store& store) {
        store.mergeSpeakers(removedID, keptID).get();
    });
}

std::future<bool> StoreGateway::deletePerson(std::string id)
{
    return personWrite("delete failed: ", [id = std::move(id)](Store& store) { store.deleteSpeaker(id).get(); });
}

std::future<std::optional<std::string>> StoreGateway::moveLabel(std::string meetingID, std::string label,
                                                                 MoveTarget target)
{
    return executor_.submit([this, meetingID = std::move(meetingID), label = std::move(label),
                             target = std::move(target)]() -> std::optional<std::string> {
        auto store = current();
        if (!store) return std::nullopt;
        try {
            // personID decides: when it is set, newPersonName is ignored. Otherwise the new person
            // is created first, because the binding needs its id.
            const std::string person =
                target.personID ? *target.personID : store->createSpeaker(target.newPersonName).get().id;
            store->bindLabel(meetingID, label, person, "manual", std::nullopt).get();
            speakerChanged();
            return person;
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& text) { return "move failed: " + text; });
            return std::nullopt;
        }
    });
}

void StoreGateway::speakerChanged() const
{
    if (speakerChanged_) speakerChanged_();
}

std::shared_ptr<Store> StoreGateway::current() const
{
    // Hands out a copy of the pointer, so a task keeps its store alive without holding the lock
    // while it works.
    std::lock_guard lock(mutex_);
    return store_;
}

} // namespace vellumo
