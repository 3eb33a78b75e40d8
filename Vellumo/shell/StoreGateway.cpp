#include "StoreGateway.h"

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
        try {
            auto store = std::make_shared<Store>(databaseURL, sessionsRoot, defaults);
            std::lock_guard lock(mutex_);
            store_ = std::move(store);
            return true;
        } catch (const std::exception& error) {
            PipelineLog::log(PipelineStage::app, PipelineSeverity::error, std::nullopt, PipelinePrivacy::safe,
                             std::string("failed to open the database: ") + error.what() +
                                 ". Search and speaker matching are unavailable this run");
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
