/*
 * Owns the connection to the store and runs the slow work, opening and ingesting, on an executor.
 * The mutex guards only the store pointer, so isOpen() never waits for a database to open or a
 * folder to be ingested. A failed open leaves the gateway without a store, and later ingests then
 * do nothing.
 */
#include "StoreGateway.h"

#include "log/PipelineLog.h"
#include "store/Store.h"

#include <exception>

namespace vellumo {

StoreGateway::StoreGateway() = default;

StoreGateway::~StoreGateway()
{
    // Drained before anything is destroyed, because queued tasks use this object, its mutex and
    // its store.
    executor_.drain();
    std::lock_guard lock(mutex_);
    store_.reset();
}

std::future<bool> StoreGateway::open(std::filesystem::path databaseURL, std::filesystem::path sessionsRoot,
                                     const SettingsStore& defaults)
{
    // The paths are moved into the task but the settings are captured by reference, so they must
    // outlive it.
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
            // The store is published only after its first sync has finished. If that throws,
            // store_ stays empty and the future yields false.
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

void StoreGateway::startIngest(std::filesystem::path folder)
{
    executor_.post([this, folder = std::move(folder)] {
        std::shared_ptr<Store> store;
        {
            std::lock_guard lock(mutex_);
            // The copied pointer keeps the store alive during the ingest without holding the lock.
            store = store_;
        }
        if (!store) {
            return;
        }
        try {
            store->ingest(folder).get();
        } catch (const std::exception& error) {
            PipelineLog::log(PipelineStage::store, PipelineSeverity::error, folder.filename().string(),
                             PipelinePrivacy::safe, std::string("ingest failed: ") + error.what());
        }
    });
}

} // namespace vellumo
