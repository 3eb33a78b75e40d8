#include "mcp/MCPServerModel.h"

#include "analytics/Analytics.h"
#include "log/PipelineLog.h"
#include "mcp/MCPAuth.h"
#include "mcp/MCPService.h"
#include "Strings.h"

namespace vellumo {

namespace {

std::string indexOpeningText()
{
    return Strings::localized("settings.mcp.failure.indexOpening",
                              "The meeting index is not ready yet, with retry guidance.");
}

std::string tokenText()
{
    return Strings::localized("settings.mcp.failure.token", "The MCP access token could not be created in the keyring.");
}

std::string rotationText()
{
    return Strings::localized("settings.mcp.failure.rotation", "A new MCP token could not replace the old valid token.");
}

std::string portsText(PortRange ports)
{
    return Strings::format("settings.mcp.failure.ports",
                           "The MCP server could not start in its port range and points to the log.",
                           {ports.first, ports.last});
}

} // namespace

MCPServerModel::MCPServerModel(StoreProvider openedStore, SecretStore& secrets, PortRange ports,
                               MCPTokenStore::Generator generateToken)
    : openedStore_(std::move(openedStore)), tokens_(secrets, std::move(generateToken)), ports_(ports)
{
}

MCPServerModel::~MCPServerModel()
{
    executor_.drain();
    if (service_) service_->stop().get();
}

void MCPServerModel::apply(bool enabled)
{
    const std::uint64_t generation = ++generation_;
    executor_.post([this, enabled, generation] {
        if (enabled)
            startServer(generation);
        else
            stopServer(generation);
    });
}

void MCPServerModel::shutdown()
{
    const std::uint64_t generation = ++generation_;
    executor_.sync([this, generation] { stopServer(generation); });
}

void MCPServerModel::rotateToken()
{
    const Status before = status();
    executor_.post([this, before] {
        if (std::optional<std::string> rotated = tokens_.rotate()) {
            setToken(rotated);
            if (before.kind != Status::Kind::off) apply(true);
            return;
        }
        setToken(std::nullopt);
        if (before.kind == Status::Kind::off) {
            setStatus(Status::failed(rotationText()));
            return;
        }
        const std::uint64_t generation = ++generation_;
        executor_.post([this, generation] {
            stopServer(generation);
            if (isCurrent(generation)) setStatus(Status::failed(rotationText()));
        });
    });
}

void MCPServerModel::startServer(std::uint64_t generation)
{
    if (!isCurrent(generation)) return;
    setStatus(Status::starting());
    if (service_) {
        service_->stop().get();
        if (!isCurrent(generation)) return;
        service_.reset();
    }
    std::shared_ptr<Store> store = openedStore_ ? openedStore_() : nullptr;
    if (!store) {
        if (isCurrent(generation)) setStatus(Status::failed(indexOpeningText()));
        return;
    }
    std::optional<std::string> token = tokens_.load();
    if (!token) {
        try {
            token = tokens_.save(MCPAuth::generateToken());
        } catch (const std::exception& error) {
            PipelineLog::logError(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, error,
                                  [](const std::string& d) { return "could not make an access token (" + d + ")"; });
        }
        if (!token) {
            if (isCurrent(generation)) setStatus(Status::failed(tokenText()));
            return;
        }
    }
    if (!isCurrent(generation)) return;
    setToken(token);
    auto service = std::make_unique<MCPService>(store, *token, ports_);
    try {
        const int port = service->start().get();
        if (isCurrent(generation)) {
            service_ = std::move(service);
            setStatus(Status::running(port));
        } else {
            service->stop().get();
        }
    } catch (const std::exception& error) {
        PipelineLog::logError(PipelineStage::mcp, PipelineSeverity::error, std::nullopt, error,
                              [](const std::string& detail) { return "could not start the server: " + detail; });
        Analytics::capture(std::chrono::system_clock::now(), [&] {
            auto [domain, code] = AnalyticsFailure::describe(error);
            return AnalyticsEvent(AnalyticsEvent::ErrorOccurred{PipelineStage::mcp, AnalyticsToken::literal("port_unavailable"),
                                                                domain, code, false});
        });
        if (isCurrent(generation)) setStatus(Status::failed(portsText(ports_)));
    }
}

void MCPServerModel::stopServer(std::uint64_t generation)
{
    if (!isCurrent(generation)) return;
    if (service_) {
        service_->stop().get();
        if (!isCurrent(generation)) return;
        service_.reset();
    }
    setStatus(Status::off());
}

MCPServerModel::Status MCPServerModel::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> MCPServerModel::token() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

void MCPServerModel::setOnChange(std::function<void()> onChange)
{
    std::lock_guard lock(mutex_);
    onChange_ = std::move(onChange);
}

void MCPServerModel::waitUntilIdle() { executor_.drain(); }

void MCPServerModel::setStatus(Status status)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (status_ == status) return;
        status_ = std::move(status);
        notify = onChange_;
    }
    if (notify) notify();
}

void MCPServerModel::setToken(std::optional<std::string> token)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (token_ == token) return;
        token_ = std::move(token);
        notify = onChange_;
    }
    if (notify) notify();
}

} // namespace vellumo
