#pragma once

#include "shell/FeatureContext.h"

#include "foundation/NotificationCenter.h"

#include <memory>

namespace vellumo {

class LibraryFeature;
class MCPServerModel;

// The MCP server's switch over the open store; none without a secret store. It follows its
// setting, and comes on with the store when the setting says so.
class McpFeature {
public:
    struct Needs {
        LibraryFeature& library;
    };
    McpFeature(const FeatureContext& context, Needs needs);
    ~McpFeature();

    // None without a secret store.
    MCPServerModel* server() { return server_.get(); }

    void observeSetting();
    void shutdown();

private:
    FeatureContext context_;
    std::unique_ptr<MCPServerModel> server_;
    ObservationToken settingObserver_;
};

} // namespace vellumo
