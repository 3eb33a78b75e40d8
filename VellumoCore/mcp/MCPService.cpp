#include "mcp/MCPService.h"

#include "log/PipelineLog.h"
#include "mcp/MCPProtocolServer.h"
#include "store/Store.h"

namespace vellumo {

MCPService::MCPService(std::shared_ptr<Store> store, std::string token, PortRange ports,
                       HTTPTimeouts timeouts)
    : store_(std::move(store)), token_(std::move(token)), ports_(ports), timeouts_(timeouts)
{
}

MCPService::~MCPService()
{
    executor_.drain();
    listener_.reset();
}

std::future<int> MCPService::start()
{
    return executor_.submit([this] {
        if (boundPort_) return *boundPort_;
        auto server = std::make_shared<const MCPProtocolServer>(store_, token_);
        // A request is handled and answered on the store's reading thread that reads for it,
        // when the store can read there now: no hand-off from a handler thread and back.
        HTTPListener::Dispatch onReader;
        if (store_)
            onReader = [store = store_](std::function<void()>& job) { return store->readOnReadingThread(job); };
        auto listener = std::make_unique<HTTPListener>(
            ports_, timeouts_,
            [server](const ParsedRequest& request, std::stop_token stop) { return server->handle(request, stop); },
            std::move(onReader));
        const int port = listener->start();
        listener_ = std::move(listener);
        boundPort_ = port;
        PipelineLog::log(PipelineStage::mcp, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                         "listening on 127.0.0.1:" + std::to_string(port));
        return port;
    });
}

std::future<void> MCPService::stop()
{
    return executor_.submit([this] {
        if (!boundPort_) return;
        if (listener_) listener_->stop();
        listener_.reset();
        boundPort_.reset();
        PipelineLog::log(PipelineStage::mcp, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe, "stopped");
    });
}

std::optional<int> MCPService::boundPort()
{
    return executor_.sync([this] { return boundPort_; });
}

} // namespace vellumo
