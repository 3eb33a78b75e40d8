// Serves the small MCP test archive on a free loopback port for an outside client:
// prints "<port> <token>" and runs until standard input closes.

#include "mcp/MCPAuth.h"
#include "mcp/MCPService.h"

#include "McpTestArchive.h"

#include <iostream>
#include <string>

int main()
{
    using namespace vellumo;
    test::McpTestArchive archive;
    const std::string token = MCPAuth::generateToken();
    // Any free port: the client is told which.
    for (int first = 40000; first < 60000; first += 100) {
        MCPService service(archive.store, token, PortRange{first, first + 99});
        int port = 0;
        try {
            port = service.start().get();
        } catch (const std::exception&) {
            continue;
        }
        std::cout << port << " " << token << std::endl;
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        service.stop().get();
        return 0;
    }
    std::cerr << "no free port\n";
    return 1;
}
