/*
 * Keeps one libpulse context on its own loop thread and turns libpulse's callback interface into
 * calls that wait. connect builds the loop and the context, then watches the context until it is
 * ready, fails or runs out of time. A query takes the lock, checks the context, starts an
 * operation and sleeps in runQuery until a callback on the loop thread has filled a struct on the
 * caller's stack and signalled. Events and failures go the other way, from the loop thread into
 * the stored handlers. The lock guards those handlers and the context, so the waiting calls must
 * come from another thread.
 */
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseOperationRef.h"
#include "foundation/AppIdentity.h"

#include <pulse/pulseaudio.h>

#include <fmt/format.h>

#include <ctime>

namespace vellumo {

namespace {

AudioFormat formatOf(const pa_sample_spec& spec) { return {static_cast<double>(spec.rate), spec.channels}; }

// libpulse may leave a text null, and building a std::string from null is undefined, so null
// becomes an empty string.
std::string textOr(const char* text) { return text != nullptr ? text : ""; }

} // namespace

PulseError::PulseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}

// Only these two codes count as a refusal; a timeout or a refused connection gives false.
bool PulseError::isAccessDenied() const { return code_ == PA_ERR_ACCESS || code_ == PA_ERR_AUTHKEY; }

PulseConnection::PulseConnection() = default;

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_)
{
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

std::shared_ptr<PulseConnection> PulseConnection::connect(const std::optional<std::string>& server,
                                                          const std::string& clientName,
                                                          std::chrono::milliseconds timeout)
{
    // Plain new, because make_shared cannot reach the private constructor. From here on a throw
    // destroys the half-built object, and the destructor copes with a missing loop or context.
    std::shared_ptr<PulseConnection> connection(new PulseConnection());
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) {
        throw PulseError("cannot create the sound server main loop", PA_ERR_INTERNAL);
    }
    // What a sound-settings panel shows of the program: its name and icon. Which of the
    // program's connections this is shows in the server's client list.
    pa_proplist* properties = pa_proplist_new();
    // The temporary strings live until the end of each call, which is enough because the property
    // list stores copies.
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, std::string(AppIdentity::displayName).c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, std::string(AppIdentity::id).c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, std::string(AppIdentity::id).c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_VERSION, std::string(AppIdentity::version).c_str());
    pa_proplist_sets(properties, connectionProperty, clientName.c_str());
    connection->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->loop_), nullptr,
                                                        properties);
    // The context has its own copy of the properties, so the list is freed before the null check
    // and neither path leaks it.
    pa_proplist_free(properties);
    if (connection->context_ == nullptr) {
        throw PulseError("cannot create a sound server context", PA_ERR_INTERNAL);
    }
    // The callback gets a raw pointer that keeps nothing alive; the destructor detaches the
    // callback before the object goes. No lock is needed yet, as the loop thread does not run
    // until the start below.
    pa_context_set_state_callback(connection->context_, &PulseConnection::stateCallback, connection.get());
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
        throw PulseError("cannot start the sound server main loop", PA_ERR_INTERNAL);
    }

    // Declared after the shared pointer, so a throw below releases the lock before the
    // connection's destructor runs, which takes the lock itself and then stops the loop.
    Lock lock(*connection);
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a server of its own when none is
    // running; the connection fails instead.
    if (pa_context_connect(connection->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        const int error = pa_context_errno(connection->context_);
        throw PulseError(fmt::format("cannot connect to the sound server: {}", pa_strerror(error)), error);
    }
    // The clock counts microseconds, so the default of 5000 ms becomes 5,000,000. It is monotonic,
    // so a change of the wall clock does not move the deadline.
    const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * 1000;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int error = pa_context_errno(connection->context_);
            throw PulseError(fmt::format("cannot connect to the sound server: {}", pa_strerror(error)), error);
        }
        if (pa_rtclock_now() >= deadline) {
            throw PulseError("the sound server did not answer in time", PA_ERR_TIMEOUT);
        }
        // Woken by the state callback; the timed wait keeps a silent server from hanging us.
        pa_threaded_mainloop_unlock(connection->loop_);
        {
            // A short sleep outside the lock; the state callback signals too, but a plain wait
            // could block past the deadline when the server never answers.
            struct timespec pause{0, 5 * 1000 * 1000};
            // The pause is 5,000,000 ns, or 5 ms, so a timeout of 5 s allows up to about 1000
            // checks of the state.
            nanosleep(&pause, nullptr);
        }
        // The lock must be held again before the next pass: reading the state needs it, and the
        // Lock object unlocks once when the function returns or throws.
        pa_threaded_mainloop_lock(connection->loop_);
    }
    return connection;
}

// Must not run on the loop's own thread, which can neither take the lock nor stop itself.
PulseConnection::~PulseConnection()
{
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
        pa_threaded_mainloop_lock(loop_);
        // Detached before the disconnect, which would otherwise end in stateCallback and report a
        // deliberate shutdown as a failure.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
    }
    // Stopped with the lock released, because the loop thread needs the lock to finish. After this
    // no callback can run, so the loop can be freed.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Runs on the loop thread with the lock held. The flag is set before the handler is called, so a
// later change from failed to terminated is not reported again.
void PulseConnection::stateCallback(pa_context* context, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !connection->failureReported_) {
        connection->failureReported_ = true;
        if (connection->failureHandler_) connection->failureHandler_();
    }
    // Signalled on each state change, so a thread asleep in runQuery wakes when the connection is
    // lost and sees that its operation was cancelled.
    pa_threaded_mainloop_signal(connection->loop_, 0);
}

bool PulseConnection::isReady() const
{
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Takes no lock, so a callback may ask this, unlike isReady.
bool PulseConnection::isLoopThread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }

// Turns a lost connection into an exception before a query starts. An error number of 0 is
// replaced, so that code() still names a cause.
void PulseConnection::checkReady() const
{
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        const int error = pa_context_errno(context_);
        throw PulseError(fmt::format("lost the sound server: {}", pa_strerror(error)),
                         error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
    }
}

namespace {

// Runs one server query with the lock held and waits for its last callback.
template <typename Start>
void runQuery(pa_threaded_mainloop* loop, pa_context* context, Start&& start)
{
    // Owns the operation reference, so it is dropped on the normal return and on both throws.
    PulseOperationRef op{start()};
    if (op.op == nullptr) {
        const int error = pa_context_errno(context);
        throw PulseError(fmt::format("sound server query failed: {}", pa_strerror(error)), error);
    }
    // The wait releases the lock while it sleeps, which is what lets the loop thread run the
    // answer callback. The signal is shared by the whole loop and may belong to something else, so
    // the state is checked again after each wake.
    while (pa_operation_get_state(op.op) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop);
    }
    // An operation that is neither running nor done was cancelled, as happens when the context
    // fails before the answer comes.
    if (pa_operation_get_state(op.op) != PA_OPERATION_DONE) {
        const int error = pa_context_errno(context);
        throw PulseError(fmt::format("sound server query failed: {}", pa_strerror(error)),
                         error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
    }
}

// What a list callback fills. It can live on the caller's stack because runQuery returns only
// after the operation has ended, so no callback touches it later.
template <typename T>
struct Collect {
    pa_threaded_mainloop* loop;
    std::vector<T> items;
};

} // namespace

PulseServerInfo PulseConnection::serverInfo()
{
    Lock lock(*this);
    checkReady();
    // Server info comes as one answer, not a list, so its callback signals at once. A null info
    // leaves the names empty.
    struct Answer {
        pa_threaded_mainloop* loop;
        PulseServerInfo info;
    } answer{loop_, {}};
    runQuery(loop_, context_, [&] {
        return pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* answer = static_cast<Answer*>(data);
                if (info != nullptr) {
                    answer->info.defaultSinkName = textOr(info->default_sink_name);
                    answer->info.defaultSourceName = textOr(info->default_source_name);
                    answer->info.serverName = textOr(info->server_name);
                }
                pa_threaded_mainloop_signal(answer->loop, 0);
            },
            &answer);
    });
    return answer.info;
}

std::vector<PulseSourceInfo> PulseConnection::sources()
{
    Lock lock(*this);
    checkReady();
    Collect<PulseSourceInfo> collect{loop_, {}};
    runQuery(loop_, context_, [&] {
        return pa_context_get_source_info_list(
            context_,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* collect = static_cast<Collect<PulseSourceInfo>*>(data);
                // The callback runs once per source with eol 0, then once more with eol nonzero
                // and no source: three sources make four calls, and only the last one signals. A
                // negative eol reports an error and also ends the wait, with what was gathered so
                // far.
                if (eol == 0 && info != nullptr) {
                    PulseSourceInfo source;
                    source.index = info->index;
                    source.name = textOr(info->name);
                    source.description = textOr(info->description);
                    source.format = formatOf(info->sample_spec);
                    // PA_INVALID_INDEX marks a source that monitors no sink; it becomes an empty
                    // optional, so it cannot be taken for an index.
                    if (info->monitor_of_sink != PA_INVALID_INDEX) source.monitorOfSink = info->monitor_of_sink;
                    collect->items.push_back(std::move(source));
                }
                if (eol != 0) pa_threaded_mainloop_signal(collect->loop, 0);
            },
            &collect);
    });
    // The explicit move is needed: a member of a local is not moved by a plain return, and the
    // vector would be copied.
    return std::move(collect.items);
}

std::vector<PulseSinkInfo> PulseConnection::sinks()
{
    Lock lock(*this);
    checkReady();
    Collect<PulseSinkInfo> collect{loop_, {}};
    runQuery(loop_, context_, [&] {
        return pa_context_get_sink_info_list(
            context_,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* collect = static_cast<Collect<PulseSinkInfo>*>(data);
                if (eol == 0 && info != nullptr) {
                    PulseSinkInfo sink;
                    sink.index = info->index;
                    sink.name = textOr(info->name);
                    sink.description = textOr(info->description);
                    sink.format = formatOf(info->sample_spec);
                    // A source name, so it can be given to PulseRecordStream to record what this
                    // sink plays.
                    sink.monitorSourceName = textOr(info->monitor_source_name);
                    collect->items.push_back(std::move(sink));
                }
                if (eol != 0) pa_threaded_mainloop_signal(collect->loop, 0);
            },
            &collect);
    });
    return std::move(collect.items);
}

namespace {

// Shared by playback and record streams; the caller passes the sink or the source as the device.
// The properties come from the client and may be missing, and the process id stays text, so
// callers must be ready for an empty one.
PulseStreamInfo streamInfo(std::uint32_t index, std::uint32_t device, int corked, const pa_proplist* properties)
{
    PulseStreamInfo stream;
    stream.index = index;
    stream.device = device;
    stream.corked = corked != 0;
    stream.processID = textOr(pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID));
    stream.processBinary = textOr(pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY));
    stream.applicationName = textOr(pa_proplist_gets(properties, PA_PROP_APPLICATION_NAME));
    return stream;
}

} // namespace

std::vector<PulseStreamInfo> PulseConnection::sinkInputs()
{
    Lock lock(*this);
    checkReady();
    Collect<PulseStreamInfo> collect{loop_, {}};
    runQuery(loop_, context_, [&] {
        return pa_context_get_sink_input_info_list(
            context_,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* collect = static_cast<Collect<PulseStreamInfo>*>(data);
                if (eol == 0 && info != nullptr)
                    collect->items.push_back(streamInfo(info->index, info->sink, info->corked, info->proplist));
                if (eol != 0) pa_threaded_mainloop_signal(collect->loop, 0);
            },
            &collect);
    });
    return std::move(collect.items);
}

std::vector<PulseStreamInfo> PulseConnection::sourceOutputs()
{
    Lock lock(*this);
    checkReady();
    Collect<PulseStreamInfo> collect{loop_, {}};
    runQuery(loop_, context_, [&] {
        return pa_context_get_source_output_info_list(
            context_,
            [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
                auto* collect = static_cast<Collect<PulseStreamInfo>*>(data);
                if (eol == 0 && info != nullptr)
                    collect->items.push_back(streamInfo(info->index, info->source, info->corked, info->proplist));
                if (eol != 0) pa_threaded_mainloop_signal(collect->loop, 0);
            },
            &collect);
    });
    return std::move(collect.items);
}

// libpulse packs facility and type into one number, and the two masks take them apart: 0x21 is
// 0x01, a source, and 0x20, a removal. Facilities not listed become other, and a type that is
// neither new nor remove becomes changed.
void PulseConnection::eventCallback(pa_context*, int facilityAndType, std::uint32_t index, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    if (!connection->eventHandler_) return;
    PulseEventFacility facility = PulseEventFacility::other;
    switch (facilityAndType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK: facility = PulseEventFacility::sink; break;
    case PA_SUBSCRIPTION_EVENT_SOURCE: facility = PulseEventFacility::source; break;
    case PA_SUBSCRIPTION_EVENT_SERVER: facility = PulseEventFacility::server; break;
    default: break;
    }
    PulseEventType type = PulseEventType::changed;
    switch (facilityAndType & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW: type = PulseEventType::added; break;
    case PA_SUBSCRIPTION_EVENT_REMOVE: type = PulseEventType::removed; break;
    default: break;
    }
    connection->eventHandler_(facility, type, index);
}

void PulseConnection::subscribe(EventHandler handler)
{
    Lock lock(*this);
    checkReady();
    // Handler and callback are in place before the server is asked for events, so the first event
    // already finds them. A second call replaces the handler.
    eventHandler_ = std::move(handler);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            // The private method takes an int, so the header can do without libpulse's own types;
            // this lambda converts between the two.
            eventCallback(context, static_cast<int>(event), index, self);
        },
        this);
    struct Done {
        pa_threaded_mainloop* loop;
    } done{loop_};
    runQuery(loop_, context_, [&] {
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        return pa_context_subscribe(
            context_, mask,
            [](pa_context*, int, void* data) { pa_threaded_mainloop_signal(static_cast<Done*>(data)->loop, 0); },
            &done);
    });
}

void PulseConnection::onFailure(std::function<void()> handler)
{
    Lock lock(*this);
    // Replaced under the lock, so stateCallback cannot be running the old handler at the same
    // moment.
    failureHandler_ = std::move(handler);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY && !failureReported_) {
        failureReported_ = true;
        if (failureHandler_) failureHandler_();
    }
}

void PulseConnection::close()
{
    // Waits for a running callback to end first. A context that has already failed or ended is
    // left alone, so a second close does nothing.
    Lock lock(*this);
    // The state callback reports the failure from inside the call, as the streams do theirs.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_context_disconnect(context_);
}

} // namespace vellumo
