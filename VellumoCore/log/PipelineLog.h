#pragma once

#include "log/PipelineLogRecord.h"
#include "log/PipelineLogTarget.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vellumo {

// The single diagnostic log of the whole system. Records are handed, off the
// caller's thread and in order, to the installed targets on one serial executor
// ("app.vellumo.pipeline-log"). Every operation may be called from any thread.
class PipelineLog {
public:
    using Targets = std::vector<std::shared_ptr<PipelineLogTarget>>;
    using MessageBuilder = std::function<std::string(const std::string&)>;

    PipelineLog() = delete;

    // The label of the delivery executor.

    // Replaces the installed targets for every record emitted afterwards.
    static void install(Targets targets);

    // Queues the record for every installed target and returns at once; dropped
    // when no target is installed.
    static void emit(PipelineLogRecord record);

    static void log(PipelineStage stage, PipelineSeverity severity, std::optional<std::string> session,
                    PipelinePrivacy privacy, std::string message,
                    SystemTime timestamp = std::chrono::system_clock::now());

    // Two records: a safe one built from the error's type name, then a sensitive
    // one built from its full description.
    static void logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                         const std::exception& error, SystemTime timestamp, const MessageBuilder& makeMessage);
    static void logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                         const std::exception& error, const MessageBuilder& makeMessage);
    // For an error code the safe form is its category and number ("generic error 5"),
    // the sensitive form adds the system's message.
    static void logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                         const std::error_code& error, const MessageBuilder& makeMessage,
                         SystemTime timestamp = std::chrono::system_clock::now());
    // For a caught exception of any kind (e.g. inside `catch (...)`).
    static void logError(PipelineStage stage, PipelineSeverity severity, const std::optional<std::string>& session,
                         const std::exception_ptr& error, const MessageBuilder& makeMessage,
                         SystemTime timestamp = std::chrono::system_clock::now());

    // A safe record carrying safeMessage, then a sensitive one carrying sensitiveMessage.
    static void logSafeAndSensitive(PipelineStage stage, PipelineSeverity severity,
                                    const std::optional<std::string>& session, const std::string& safeMessage,
                                    const std::string& sensitiveMessage,
                                    SystemTime timestamp = std::chrono::system_clock::now());

    // A safe info record of stage transcription, stamped now.
    static void transcriptionInfo(const std::string& message, const std::optional<std::string>& session);

    // Returns once every record emitted before the call has reached every target.
    // Must not be called from a target (it would wait for itself).
    static void flush();

    // The unqualified name of an exception's dynamic type ("MetaError").
    static std::string errorTypeName(const std::exception& error);
};

} // namespace vellumo
