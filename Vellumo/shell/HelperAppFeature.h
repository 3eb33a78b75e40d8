#pragma once

#include "shell/FeatureContext.h"

#include <memory>

namespace vellumo {

class HelperConnectionModel;
class HelperSupervisor;

// The Helper: its connection (pairing, state) and the keeper that keeps it running; none
// without a secret store.
class HelperAppFeature {
public:
    explicit HelperAppFeature(const FeatureContext& context);
    ~HelperAppFeature();

    // None without a secret store.
    HelperConnectionModel* connection() { return connection_.get(); }
    HelperSupervisor* supervisor() { return supervisor_.get(); }

    bool startSupervisor();
    void stop();

private:
    std::shared_ptr<HelperConnectionModel> connection_;
    std::shared_ptr<HelperSupervisor> supervisor_;
};

} // namespace vellumo
