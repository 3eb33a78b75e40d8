/*
 * Carries diagnostic records from any thread to the installed targets. The target list is shared
 * state behind a mutex; emit copies it under the lock and posts the delivery to one serial
 * executor, so no target runs while the lock is held. The log functions all end in emit, and those
 * for errors turn each error into a safe record followed by a sensitive one. flush drains the same
 * executor.
 */
#include "log/PipelineLog.h"

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"

#include <cxxabi.h>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace vellumo {

namespace {

struct Shared {
    std::mutex mutex;
    PipelineLog::Targets targets;
};

// A function-local static is built on first use and its initialization is thread-safe, so logging
// works even during the start-up of other static objects.
Shared& shared()
{
    static Shared instance;
    return instance;
}

SerialExecutor& deliveryQueue()
{
    static SerialExecutor queue(SharedQueues::pipelineLog);
    return queue;
}

// __cxa_demangle allocates its result with malloc, so free must release it. When it fails, the raw
// name is returned instead of nothing.
std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// "vellumo::SessionMeta::MetaError" -> "MetaError"; template arguments are kept whole.
std::string unqualified(const std::string& name)
{
    // Counts open angle brackets so that only a "::" outside template arguments moves the start.
    // For "ns::Box<a::B>" the start becomes 4, the inner "::" is passed over at depth 1, and
    // "Box<a::B>" is returned.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return name.substr(start);
}

} // namespace

// Records already queued keep the list they were emitted with; the new one applies from the next
// emit.
void PipelineLog::install(Targets targets)
{
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.targets = std::move(targets);
}

void PipelineLog::emit(PipelineLogRecord record)
{
    // The copy shares ownership of the targets, so they stay alive until this record is delivered
    // even if install replaces them meanwhile. The inner scope releases the lock before the record
    // is posted.
    Targets targets;
    {
        auto& s = shared();
        std::lock_guard lock(s.mutex);
        targets = s.targets;
    }
    if (targets.empty()) return;
    deliveryQueue().post([targets = std::move(targets), record = std::move(record)] {
        for (const auto& target : targets) target->write(record);
    });
}

void PipelineLog::log(PipelineStage stage, PipelineSeverity severity, std::optional<std::string> session,
                      PipelinePrivacy privacy, std::string message, SystemTime timestamp)
{
    emit(PipelineLogRecord{timestamp, stage, severity, std::move(session), std::move(message), privacy});
}

// Both messages are built here, on the caller's thread, so the error need not outlive the call.
// makeMessage runs twice, in an order C++ leaves open, so it should not depend on which text comes
// first.
void PipelineLog::logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                           const std::exception& error, SystemTime timestamp, const MessageBuilder& makeMessage)
{
    logSafeAndSensitive(stage, severity, session, makeMessage(errorTypeName(error)), makeMessage(error.what()),
                        timestamp);
}

void PipelineLog::logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                           const std::exception& error, const MessageBuilder& makeMessage)
{
    logError(stage, severity, session, error, std::chrono::system_clock::now(), makeMessage);
}

// The category and number go in both records; the system's own message text goes only in the
// sensitive one.
void PipelineLog::logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                           const std::error_code& error, const MessageBuilder& makeMessage, SystemTime timestamp)
{
    std::string safe = std::string(error.category().name()) + " error " + std::to_string(error.value());
    logSafeAndSensitive(stage, severity, session, makeMessage(safe), makeMessage(safe + ": " + error.message()),
                        timestamp);
}

void PipelineLog::logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                           const std::exception_ptr& error, const MessageBuilder& makeMessage, SystemTime timestamp)
{
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr, and a null one must
        // not be rethrown. Null pointers and exceptions not derived from std::exception have no
        // description to read, so both records then say "unknown error".
        if (error) std::rethrow_exception(error);
        logSafeAndSensitive(stage, severity, session, makeMessage("unknown error"), makeMessage("unknown error"),
                            timestamp);
    } catch (const std::exception& e) {
        logError(stage, severity, session, e, timestamp, makeMessage);
    } catch (...) {
        logSafeAndSensitive(stage, severity, session, makeMessage("unknown error"), makeMessage("unknown error"),
                            timestamp);
    }
}

// The two records share a timestamp but are emitted separately, so a record from another thread
// may land between them. Targets tell them apart by the privacy mark.
void PipelineLog::logSafeAndSensitive(PipelineStage stage, PipelineSeverity severity,
                                      const std::optional<std::string>& session, const std::string& safeMessage,
                                      const std::string& sensitiveMessage, SystemTime timestamp)
{
    emit(PipelineLogRecord{timestamp, stage, severity, session, safeMessage, PipelinePrivacy::safe});
    emit(PipelineLogRecord{timestamp, stage, severity, session, sensitiveMessage, PipelinePrivacy::sensitive});
}

void PipelineLog::transcriptionInfo(const std::string& message, const std::optional<std::string>& session)
{
    log(PipelineStage::transcription, PipelineSeverity::info, session, PipelinePrivacy::safe, message);
}

void PipelineLog::flush() { deliveryQueue().drain(); }

// std::exception is polymorphic, so typeid on the reference gives the type actually thrown, not
// the base it was caught as.
std::string PipelineLog::errorTypeName(const std::exception& error) { return unqualified(demangle(typeid(error).name())); }

} // namespace vellumo
