#include "shell/McpFeature.h"

#include "shell/LibraryFeature.h"

#include "mcp/MCPServerModel.h"
#include "settings/Settings.h"

namespace vellumo {

McpFeature::McpFeature(const FeatureContext& context, Needs needs) : context_(context)
{
    if (context_.env.secrets) {
        server_ = std::make_unique<MCPServerModel>(
            [gateway = &needs.library.storeGateway()] { return gateway->opened(); }, *context_.env.secrets);
    }
    context_.step("mcpServer", server_ != nullptr);
    needs.library.whenOpened([this](bool opened) {
        if (opened && server_ && Settings::mcpServerEnabled(Settings::defaults())) server_->apply(true);
    });
}

McpFeature::~McpFeature() = default;

void McpFeature::observeSetting()
{
    settingObserver_ = context_.observeSetting(Settings::Notifications::mcpServerChanged, [this](std::optional<bool> enabled) {
        // A notification without a Bool under "enabled" is not one of ours to act on.
        if (enabled && server_) server_->apply(*enabled);
    });
}

void McpFeature::shutdown()
{
    if (server_) server_->shutdown();
}

} // namespace vellumo
