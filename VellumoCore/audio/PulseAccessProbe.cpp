#include "audio/AudioAccessProbe.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>

#include <memory>
#include <set>

namespace vellumo {

namespace {

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextUnref {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// One short conversation with the server on a private main loop, bounded by a deadline.
class Conversation {
public:
    Conversation(pa_mainloop* loop, std::chrono::milliseconds timeout) : loop_(loop)
    {
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        timeval deadline{};
        pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeout.count()) * 1000);
        timer_ = api->time_new(api, &deadline, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            static_cast<Conversation*>(self)->timedOut_ = true;
        }, this);
    }
    ~Conversation()
    {
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        api->time_free(timer_);
    }
    // Runs the loop until `done` holds; false on timeout or a loop failure.
    template <typename Done>
    bool runUntil(Done done)
    {
        while (!done()) {
            if (timedOut_ || pa_mainloop_iterate(loop_, 1, nullptr) < 0) {
                return false;
            }
        }
        return true;
    }
    bool wait(pa_operation* raw)
    {
        std::unique_ptr<pa_operation, OperationUnref> operation(raw);
        return operation && runUntil([&] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; });
    }

private:
    pa_mainloop* loop_;
    pa_time_event* timer_ = nullptr;
    bool timedOut_ = false;
};

struct ServerFacts {
    std::string defaultSink;
    bool captureSource = false;
    std::set<std::string> sources;
    std::string defaultSinkMonitor;
};

} // namespace

PulseAccessProbe::PulseAccessProbe(std::optional<std::string> server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout)
{
}

AudioAccess PulseAccessProbe::probe()
{
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        return {};
    }
    std::unique_ptr<pa_context, ContextUnref> context(pa_context_new(pa_mainloop_get_api(loop.get()), "Vellumo"));
    if (!context) {
        return {};
    }
    Conversation conversation(loop.get(), timeout_);
    if (pa_context_connect(context.get(), server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const bool refused = pa_context_errno(context.get()) == PA_ERR_ACCESS;
        return refused ? AudioAccess{AudioAccess::Microphone::denied, AudioAccess::SystemAudio::denied} : AudioAccess{};
    }
    const bool settled = conversation.runUntil([&] {
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (pa_context_errno(context.get()) == PA_ERR_ACCESS) {
            return {AudioAccess::Microphone::denied, AudioAccess::SystemAudio::denied};
        }
        return {};
    }

    ServerFacts facts;
    conversation.wait(pa_context_get_server_info(
        context.get(),
        [](pa_context*, const pa_server_info* info, void* data) {
            if (info && info->default_sink_name) {
                static_cast<ServerFacts*>(data)->defaultSink = info->default_sink_name;
            }
        },
        &facts));
    conversation.wait(pa_context_get_source_info_list(
        context.get(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* f = static_cast<ServerFacts*>(data);
            if (eol || !info) {
                return;
            }
            f->sources.insert(info->name);
            if (info->monitor_of_sink == PA_INVALID_INDEX) {
                f->captureSource = true;
            }
        },
        &facts));
    if (!facts.defaultSink.empty()) {
        conversation.wait(pa_context_get_sink_info_by_name(
            context.get(), facts.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                if (!eol && info && info->monitor_source_name) {
                    static_cast<ServerFacts*>(data)->defaultSinkMonitor = info->monitor_source_name;
                }
            },
            &facts));
    }

    AudioAccess access;
    access.microphone = facts.captureSource ? AudioAccess::Microphone::authorised : AudioAccess::Microphone::noCaptureSource;
    const bool monitor = !facts.defaultSinkMonitor.empty() && facts.sources.count(facts.defaultSinkMonitor) > 0;
    access.systemAudio = monitor ? AudioAccess::SystemAudio::available : AudioAccess::SystemAudio::noMonitor;
    return access;
}

} // namespace vellumo
