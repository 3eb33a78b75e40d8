/*
 * Adapts the analytics sink interface to the product-analytics client through three callbacks
 * given at construction. Records and person properties are converted to JSON and handed to the
 * callbacks, which make binds to a client's capture and flush. That same function installs the
 * property filter as a hook, so the filter runs inside capture, after the client has added its own
 * properties.
 */
#include "analytics/ProductAnalyticsSink.h"

#include "analytics/AnalyticsConsent.h"
#include "foundation/Iso8601.h"

// Build settings (CMake cache variables VELLUMO_ANALYTICS_ENDPOINT / VELLUMO_ANALYTICS_KEY).
#ifndef VELLUMO_ANALYTICS_ENDPOINT
#define VELLUMO_ANALYTICS_ENDPOINT ""
#endif
#ifndef VELLUMO_ANALYTICS_KEY
#define VELLUMO_ANALYTICS_KEY ""
#endif

namespace vellumo {

ProductAnalyticsSink::ProductAnalyticsSink(Capture capture, Person person, Flushing flushing)
    : capture_(std::move(capture)), person_(std::move(person)), flushing_(std::move(flushing))
{
}

// The record's own time is not passed on: the client stamps the event when it takes it.
void ProductAnalyticsSink::record(const AnalyticsRecord& record) { capture_(record.name, convertProperties(record.properties)); }

void ProductAnalyticsSink::setPersonProperties(const AnalyticsProperties& properties)
{
    person_(convertProperties(properties));
}

void ProductAnalyticsSink::flush() { flushing_(); }

ProductAnalyticsSink::Destination ProductAnalyticsSink::buildDestination()
{
    return Destination{VELLUMO_ANALYTICS_KEY, VELLUMO_ANALYTICS_ENDPOINT};
}

std::shared_ptr<AnalyticsSink> ProductAnalyticsSink::make(SettingsStore& defaults)
{
    return make(defaults, ProductAnalyticsClient::shared(), buildDestination());
}

std::shared_ptr<AnalyticsSink> ProductAnalyticsSink::make(SettingsStore& defaults, ProductAnalyticsClient& client,
                                                          const Destination& destination)
{
    ProductAnalyticsClient::Configuration configuration;
    configuration.projectKey = destination.projectKey;
    configuration.endpoint = destination.endpoint;
    configuration.personProfiles = ProductAnalyticsClient::PersonProfiles::always;
    configuration.beforeSend = {&ProductAnalyticsSink::filterReservedProperties};
    // The filter is in place from setup on, before opting in lets events through again.
    // Identifying comes last and replaces the random identifier that setup creates when there is
    // none.
    client.setup(std::move(configuration));
    client.optIn();
    client.identify(AnalyticsConsent::anonymousID(defaults).text());
    // The callbacks hold a plain pointer, so the client must outlive the sink; the shared client
    // is a function-local static.
    ProductAnalyticsClient* target = &client;
    // Person properties travel as an ordinary event named "$set", nested under a property of that
    // name: {"channel": "direct"} is sent as {"$set": {"channel": "direct"}}. Both names are the
    // same, but only the property name has to pass the filter.
    return std::make_shared<ProductAnalyticsSink>(
        [target](const std::string& name, Json properties) { target->capture(name, std::move(properties)); },
        [target](Json properties) { target->capture("$set", Json{{"$set", std::move(properties)}}); },
        [target] { target->flush(); });
}

// The list must cover what the client adds itself ("$lib", "$lib_version",
// "$process_person_profile") and the "$set" that carries person properties; a name removed here is
// dropped from events without an error.
const std::set<std::string>& ProductAnalyticsSink::allowedReservedProperties()
{
    static const std::set<std::string> allowed{
        "$set", "$set_once", "$groups", "$session_id", "$is_identified", "$process_person_profile", "$anon_distinct_id",
        "$lib", "$lib_version", "$app_name", "$app_version", "$app_build", "$os_name", "$os_version",
    };
    return allowed;
}

ProductAnalyticsClient::Event ProductAnalyticsSink::filterReservedProperties(ProductAnalyticsClient::Event event)
{
    if (!event.properties.is_object()) return event;
    const auto& allowed = allowedReservedProperties();
    Json kept = Json::object();
    for (auto& [name, value] : event.properties.items()) {
        // Ordinary names pass and reserved ones need an entry in the list: "count" and "$lib"
        // stay, "$other" goes. The empty check comes first because front() is undefined on an
        // empty string.
        if (name.empty() || name.front() != '$' || allowed.count(name)) kept[name] = std::move(value);
    }
    event.properties = std::move(kept);
    return event;
}

// Numbers and booleans keep their JSON types, while tokens and dates become strings. The switch
// has no default, so a kind without a case would be left out of the result.
Json ProductAnalyticsSink::convertProperties(const AnalyticsProperties& properties)
{
    Json converted = Json::object();
    for (const auto& [name, property] : properties) {
        switch (property.kind()) {
        case AnalyticsProperty::Kind::token: converted[name] = property.tokenValue().rawValue; break;
        case AnalyticsProperty::Kind::integer: converted[name] = property.integerValue(); break;
        case AnalyticsProperty::Kind::real: converted[name] = property.realValue(); break;
        case AnalyticsProperty::Kind::boolean: converted[name] = property.booleanValue(); break;
        case AnalyticsProperty::Kind::date: converted[name] = Iso8601::format(property.dateValue()); break;
        }
    }
    return converted;
}

AnalyticsToken ProductAnalyticsSink::distributionChannel() { return AnalyticsToken::literal("direct"); }

} // namespace vellumo
