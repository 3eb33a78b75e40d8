/*
 * Collects analytics records in memory under a mutex, so a test can read them while other threads
 * still record; person properties and flushes are ignored.
 */
#pragma once

#include "analytics/AnalyticsSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace vellumo::test {

// Keeps every analytics record it is handed.
class RecordingAnalyticsSink : public AnalyticsSink {
public:
    void record(const AnalyticsRecord& record) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    void setPersonProperties(const AnalyticsProperties&) override {}
    void flush() override {}

    std::vector<AnalyticsRecord> records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> names()
    {
        // Takes no lock itself: records() locks the mutex, which is not recursive, and returns a
        // copy to loop over.
        std::vector<std::string> out;
        for (const auto& record : records()) out.push_back(record.name);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<AnalyticsRecord> records_;
};

} // namespace vellumo::test
