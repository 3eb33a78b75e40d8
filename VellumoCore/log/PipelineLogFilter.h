#pragma once

#include "log/PipelineLogRecord.h"

#include <optional>
#include <set>
#include <string>

namespace vellumo {

// The in-app log viewer's filter.
struct PipelineLogFilter {
    // Empty: every stage.
    std::set<PipelineStage> stages;
    PipelineSeverity minimumSeverity = PipelineSeverity::info;
    // None: every session.
    std::optional<std::string> session;

    static PipelineLogFilter all() { return {}; }

    bool matches(const PipelineLogRecord& record) const;

    bool operator==(const PipelineLogFilter&) const = default;
};

} // namespace vellumo
