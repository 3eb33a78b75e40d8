#pragma once

#include "analytics/AnalyticsSink.h"
#include "analytics/ProductAnalyticsClient.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vellumo {

class SettingsStore;

// The application's analytics sink: forwards records, person properties and flushes to
// the product-analytics client, whose one before-send hook lets only a short list of
// reserved ("$") properties leave the process.
class ProductAnalyticsSink : public AnalyticsSink {
public:
    using Capture = std::function<void(const std::string& name, Json properties)>;
    using Person = std::function<void(Json properties)>;
    using Flushing = std::function<void()>;

    // Where the client sends: both come from the build settings and are empty by
    // default, and then nothing leaves the machine.
    struct Destination {
        std::string projectKey;
        std::string endpoint;
    };

    ProductAnalyticsSink(Capture capture, Person person, Flushing flushing);

    void record(const AnalyticsRecord& record) override;
    void setPersonProperties(const AnalyticsProperties& properties) override;
    void flush() override;

    // Sets the shared client up for the build's destination, opts it in, identifies it
    // with this installation's anonymous identifier and returns a sink over it. Main thread.
    static std::shared_ptr<AnalyticsSink> make(SettingsStore& defaults);
    static std::shared_ptr<AnalyticsSink> make(SettingsStore& defaults, ProductAnalyticsClient& client,
                                               const Destination& destination);
    static Destination buildDestination();

    static const std::set<std::string>& allowedReservedProperties();
    static ProductAnalyticsClient::Event filterReservedProperties(ProductAnalyticsClient::Event event);
    static Json convertProperties(const AnalyticsProperties& properties);
    // The "channel" person property.
    static AnalyticsToken distributionChannel();

private:
    Capture capture_;
    Person person_;
    Flushing flushing_;
};

} // namespace vellumo
