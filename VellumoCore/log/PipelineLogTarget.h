#pragma once

#include "log/PipelineLogRecord.h"

namespace vellumo {

// Where pipeline-log records end up (files, the system log, an in-memory ring).
// `write` is called only on the pipeline log's delivery executor, one record at a
// time; a target deals with its own failures and never reports them.
class PipelineLogTarget {
public:
    virtual ~PipelineLogTarget() = default;
    virtual void write(const PipelineLogRecord& record) = 0;
};

} // namespace vellumo
