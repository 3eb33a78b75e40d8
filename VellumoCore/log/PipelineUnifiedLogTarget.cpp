#include "log/PipelineUnifiedLogTarget.h"

namespace vellumo {

PipelineUnifiedLogTarget::PipelineUnifiedLogTarget(const std::string& subsystem, const HandleFactory& makeHandle)
{
    for (PipelineStage stage : PipelineStages::all) {
        if (auto handle = makeHandle(subsystem, std::string(toString(stage)))) loggers_[stage] = std::move(handle);
    }
}

void PipelineUnifiedLogTarget::write(const PipelineLogRecord& record)
{
    if (record.privacy == PipelinePrivacy::sensitive || record.severity == PipelineSeverity::info) return;
    auto found = loggers_.find(record.stage);
    if (found == loggers_.end()) return;
    // The system log keeps its own time and level: only the session and message go in.
    std::string text = record.session ? *record.session + " " + record.message : record.message;
    SystemLogLevel level = record.severity == PipelineSeverity::error ? SystemLogLevel::error : SystemLogLevel::standard;
    if (found->second->isEnabled(level)) found->second->log(level, text);
}

} // namespace vellumo
