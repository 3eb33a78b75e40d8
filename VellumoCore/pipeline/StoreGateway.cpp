#include "pipeline/StoreGateway.h"

#include "log/PipelineLog.h"
#include "store/Store.h"

#include <exception>

namespace vellumo {

StoreGateway::StoreGateway() = default;

StoreGateway::~StoreGateway()
{
    executor_.drain();
    std::lock_guard lock(mutex_);
    store_.reset();
}

std::future<bool> StoreGateway::open(std::filesystem::path databaseURL, std::filesystem::path sessionsRoot,
                                     const SettingsStore& defaults)
{
    return executor_.submit([this, databaseURL = std::move(databaseURL), sessionsRoot = std::move(sessionsRoot),
                             &defaults]() {
        // Opening again closes the open store first: two connections to one index would
        // each believe they own its schema and write-ahead log.
        std::shared_ptr<Store> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::move(store_);
        }
        previous.reset();
        try {
            auto store = std::make_shared<Store>(databaseURL, sessionsRoot, defaults);
            store->sync().get();
            std::lock_guard lock(mutex_);
            store_ = std::move(store);
            return true;
        } catch (const std::exception& error) {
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

bool StoreGateway::isOpen() const
{
    std::lock_guard lock(mutex_);
    return store_ != nullptr;
}

void StoreGateway::startIngest(std::filesystem::path folder, std::function<void()> done)
{
    executor_.post([this, folder = std::move(folder), done = std::move(done)] {
        if (auto store = current()) {
            try {
                store->ingest(folder).get();
                if (speakerChanged_) speakerChanged_();
            } catch (const std::exception& error) {
                PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, folder.filename().string(), error,
                                      [](const std::string& text) { return "ingest failed: " + text; });
            }
        }
        if (done) done();
    });
}

void StoreGateway::ingest(std::filesystem::path folder)
{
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
            } catch (const std::exception& error) {
                PipelineLog::logError(PipelineStage::store, PipelineSeverity::error, folderName, error,
                                      [](const std::string& text) { return "removing the meeting failed: " + text; });
            }
        }
        if (done) done();
    });
}

std::optional<long long> StoreGateway::meetingCount()
{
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
            return std::nullopt;
        }
    });
}

void StoreGateway::setSpeakerChangeHandler(std::function<void()> handler)
{
    executor_.sync([this, &handler] { speakerChanged_ = std::move(handler); });
}

std::shared_ptr<Store> StoreGateway::current() const
{
    std::lock_guard lock(mutex_);
    return store_;
}

} // namespace vellumo
