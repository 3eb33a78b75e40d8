#pragma once

#include "analytics/AnalyticsProperty.h"

namespace vellumo {

// Where analytics records go. Operations run only on the analytics delivery
// executor, one at a time; none reports a failure.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual void record(const AnalyticsRecord& record) = 0;
    virtual void setPersonProperties(const AnalyticsProperties& properties) = 0;
    virtual void flush() = 0;
};

} // namespace vellumo
