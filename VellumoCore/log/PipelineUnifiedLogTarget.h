#pragma once

#include "log/PipelineLogTarget.h"
#include "platform/SystemLog.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vellumo {

// Forwards safe warnings and errors to the system log, one channel per stage.
class PipelineUnifiedLogTarget : public PipelineLogTarget {
public:
    static constexpr const char* defaultSubsystem = "com.tessaloom.vellumo";
    using HandleFactory = std::function<std::shared_ptr<SystemLogHandle>(std::string subsystem, std::string category)>;

    explicit PipelineUnifiedLogTarget(const std::string& subsystem = defaultSubsystem,
                                      const HandleFactory& makeHandle = &SystemLog::handle);

    void write(const PipelineLogRecord& record) override;

private:
    std::map<PipelineStage, std::shared_ptr<SystemLogHandle>> loggers_;
};

} // namespace vellumo
