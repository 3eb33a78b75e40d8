#pragma once

#include "log/PipelineLog.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vellumo::test {

// Installs a pipeline-log target that keeps every record while it lives.
class LogCapture {
public:
    LogCapture() : target_(std::make_shared<Target>()) { PipelineLog::install({target_}); }
    ~LogCapture() { PipelineLog::install({}); }

    std::vector<PipelineLogRecord> records()
    {
        PipelineLog::flush();
        std::lock_guard lock(target_->mutex);
        return target_->records;
    }

private:
    struct Target : PipelineLogTarget {
        std::mutex mutex;
        std::vector<PipelineLogRecord> records;
        void write(const PipelineLogRecord& record) override
        {
            std::lock_guard lock(mutex);
            records.push_back(record);
        }
    };
    std::shared_ptr<Target> target_;
};

} // namespace vellumo::test
