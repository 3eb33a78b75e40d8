#pragma once

#include "shell/FeatureContext.h"

#include "pipeline/StoreGateway.h"
#include "sessions/SessionIndex.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace vellumo {

// The meetings on disk and in the database: the session index over the folders and the
// store gateway, which opens the database at start-up and tells who follows it how that went.
class LibraryFeature {
public:
    explicit LibraryFeature(const FeatureContext& context);
    ~LibraryFeature();

    SessionIndex& index() { return *index_; }
    StoreGateway& storeGateway() { return *storeGateway_; }

    // Called on the main thread once the store has opened (or failed to), in the order the
    // features asked.
    void whenOpened(std::function<void(bool opened)> react) { openedReactions_.push_back(std::move(react)); }
    // Opens the store; `offMain` waits for it away from the main thread.
    bool startOpening(const std::function<void(std::function<void()>)>& offMain);
    // Waits for the start-up opening (tests).
    bool waitForStoreOpen();
    // Whether the opening was followed up on the main thread, and how it went.
    std::optional<bool> storeOpenHandled() const { return storeOpenHandled_; }

private:
    void opened(bool success);

    FeatureContext context_;
    std::unique_ptr<SessionIndex> index_;
    std::unique_ptr<StoreGateway> storeGateway_;
    std::optional<std::shared_future<bool>> storeOpen_;
    std::optional<bool> storeOpenHandled_;
    std::vector<std::function<void(bool)>> openedReactions_;
};

} // namespace vellumo
