#include "shell/McpInstaller.h"

#include "shell/AppController.h"

#include "mcp/MCPServerModel.h"
#include "pipeline/StoreGateway.h"

namespace vellumo {

bool McpInstaller::server(AppController& app)
{
    if (app.env_.secrets) {
        app.mcpServer_ = std::make_unique<MCPServerModel>([gateway = app.storeGateway_.get()] { return gateway->opened(); },
                                                      *app.env_.secrets);
    }
    return app.mcpServer_ != nullptr;
}

} // namespace vellumo
