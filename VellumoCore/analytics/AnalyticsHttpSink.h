#pragma once

#include "analytics/AnalyticsSink.h"
#include "analytics/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Our product-analytics client: keeps records and posts them as JSON batches over
// HTTP(S). It runs on the analytics delivery executor, so a post may block there.
class AnalyticsHttpSink : public AnalyticsSink {
public:
    struct Configuration {
        std::string endpoint;
        std::string key;
        // The anonymous person: this installation's identifier.
        std::string distinctId;
        // A batch is posted once it holds this many records, and on flush.
        std::size_t batchSize = 20;
        long timeoutSeconds = 10;
    };

    explicit AnalyticsHttpSink(Configuration configuration);

    void record(const AnalyticsRecord& record) override;
    void setPersonProperties(const AnalyticsProperties& properties) override;
    void flush() override;

    // The request body for a batch (also what tests read back).
    static std::string batchJson(const Configuration& configuration, const std::vector<AnalyticsRecord>& records,
                                 const std::optional<AnalyticsProperties>& personProperties);

    // The endpoint and key come from the build settings; when either is empty there
    // is no sink and nothing leaves the machine.
    static std::shared_ptr<AnalyticsSink> fromBuildSettings(const Uuid& anonymousID);
    static std::string buildEndpoint();
    static bool buildKeyPresent();

private:
    void post();

    Configuration configuration_;
    std::vector<AnalyticsRecord> held_;
    std::optional<AnalyticsProperties> personProperties_;
};

} // namespace vellumo
