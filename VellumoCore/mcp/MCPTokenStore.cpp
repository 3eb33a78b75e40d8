#include "mcp/MCPTokenStore.h"

#include "foundation/Text.h"
#include "log/PipelineLog.h"
#include "mcp/MCPAuth.h"
#include "platform/SecretStore.h"

namespace vellumo {

MCPTokenStore::MCPTokenStore(SecretStore& secrets, Generator generate)
    : secrets_(secrets), generate_(generate ? std::move(generate) : Generator(&MCPAuth::generateToken))
{
}

std::optional<std::string> MCPTokenStore::load()
{
    try {
        std::optional<std::string> token = secrets_.read(service, account);
        if (!token || token->empty() || !isValidUTF8(*token)) return std::nullopt;
        return token;
    } catch (const SecretStoreError&) {
        return std::nullopt;
    }
}

std::optional<std::string> MCPTokenStore::save(const std::string& token)
{
    try {
        secrets_.write(service, account, token);
        return token;
    } catch (const std::exception& error) {
        PipelineLog::logError(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, error,
                              [](const std::string& detail) { return "could not store the access token (" + detail + ")"; });
        return std::nullopt;
    }
}

std::optional<std::string> MCPTokenStore::rotate()
{
    std::string token;
    try {
        token = generate_();
    } catch (const std::exception& error) {
        PipelineLog::logError(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, error,
                              [](const std::string& detail) { return "could not make an access token (" + detail + ")"; });
        return std::nullopt;
    }
    // A write replaces the item whole, so the old token stays until the new one is in.
    return save(token);
}

} // namespace vellumo
