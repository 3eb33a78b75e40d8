#pragma once

namespace vellumo {

class AppController;

// Builds the MCP server's switch over the open index; none without a secret store.
struct McpInstaller {
    static bool server(AppController& app);
};

} // namespace vellumo
