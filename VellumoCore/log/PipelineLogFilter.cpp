/*
 * Decides whether a log record passes the filter; the stage, severity and session conditions must
 * all hold.
 */
#include "log/PipelineLogFilter.h"

namespace vellumo {

bool PipelineLogFilter::matches(const PipelineLogRecord& record) const
{
    if (!stages.empty() && !stages.contains(record.stage)) return false;
    // Relies on the order of the enumerators, so a new severity must be declared at its proper
    // rank.
    if (record.severity < minimumSeverity) return false;
    if (!session) return true;
    // A record without a session is unequal to any named one, so it is left out.
    return record.session == session;
}

} // namespace vellumo
