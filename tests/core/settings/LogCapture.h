#pragma once

#include "log/PipelineLog.h"
#include "TestSupport.h"

#include <memory>
#include <vector>

namespace vellumo::test {

// Installs a collecting pipeline-log target for as long as it lives.
class LogCapture {
public:
    LogCapture() : target_(std::make_shared<CollectingLogTarget>()) { PipelineLog::install({target_}); }
    ~LogCapture() { PipelineLog::install({}); }

    std::vector<PipelineLogRecord> records()
    {
        PipelineLog::flush();
        return target_->records();
    }

private:
    std::shared_ptr<CollectingLogTarget> target_;
};

} // namespace vellumo::test
