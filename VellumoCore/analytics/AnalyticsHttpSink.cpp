/*
 * Collects analytics records in memory and sends them as one JSON POST through libcurl when the
 * batch is full or a flush is asked for. Person properties wait beside the records and travel with
 * the next post. Posting empties both before the network is touched, so each record is attempted
 * once, and failures end in a log line. The held state has no lock, so calls must come one at a
 * time.
 */
#include "analytics/AnalyticsHttpSink.h"

#include "foundation/CurlHandles.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

#include <mutex>

// Build settings (CMake cache variables VELLUMO_ANALYTICS_ENDPOINT / VELLUMO_ANALYTICS_KEY).
#ifndef VELLUMO_ANALYTICS_ENDPOINT
#define VELLUMO_ANALYTICS_ENDPOINT ""
#endif
#ifndef VELLUMO_ANALYTICS_KEY
// An empty endpoint or key makes fromBuildSettings return null, so a build that defines neither
// gets no sink.
#define VELLUMO_ANALYTICS_KEY ""
#endif

namespace vellumo {

namespace {

Json propertyJson(const AnalyticsProperty& property)
{
    switch (property.kind()) {
    case AnalyticsProperty::Kind::token: return property.tokenValue().rawValue;
    case AnalyticsProperty::Kind::integer: return property.integerValue();
    case AnalyticsProperty::Kind::real: return property.realValue();
    case AnalyticsProperty::Kind::boolean: return property.booleanValue();
    case AnalyticsProperty::Kind::date: return Iso8601::formatWithMilliseconds(property.dateValue());
    }
    // Reached only if the kind is none of the enumerators; the switch has no default, which lets
    // compilers warn when a new kind is left out.
    return nullptr;
}

Json propertiesJson(const AnalyticsProperties& properties)
{
    // Starts as an object so that an event without properties still sends an object.
    Json object = Json::object();
    for (const auto& [key, value] : properties) object[key] = propertyJson(value);
    return object;
}

// Without a write callback libcurl prints the response to standard output. Returning less than the
// full size would make it abort the transfer as a write error.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void logSendFailure(const std::string& reason)
{
    PipelineLog::log(PipelineStage::app, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                     "analytics batch not sent: " + reason);
}

} // namespace

AnalyticsHttpSink::AnalyticsHttpSink(Configuration configuration) : configuration_(std::move(configuration))
{
    // Size 0 is treated as 1, which posts each record as it arrives.
    if (configuration_.batchSize == 0) configuration_.batchSize = 1;
    // Set up when the first sink is made, so libcurl's exit-time clean-up comes after the
    // analytics executor, which is created later and so stops first.
    initialiseCurl();
}

void AnalyticsHttpSink::record(const AnalyticsRecord& record)
{
    held_.push_back(record);
    // Checked after adding: with a batch size of 20, the twentieth record triggers the post and
    // goes out with it.
    if (held_.size() >= configuration_.batchSize) post();
}

// Replaces any waiting set as a whole rather than merging, and does not post by itself.
void AnalyticsHttpSink::setPersonProperties(const AnalyticsProperties& properties) { personProperties_ = properties; }

void AnalyticsHttpSink::flush() { post(); }

std::string AnalyticsHttpSink::batchJson(const Configuration& configuration, const std::vector<AnalyticsRecord>& records,
                                         const std::optional<AnalyticsProperties>& personProperties)
{
    Json batch = Json::array();
    for (const auto& record : records) {
        batch.push_back({{"event", record.name},
                         {"distinct_id", configuration.distinctId},
                         {"timestamp", Iso8601::formatWithMilliseconds(record.timestamp)},
                         {"properties", propertiesJson(record.properties)}});
    }
    Json body = {{"api_key", configuration.key}, {"distinct_id", configuration.distinctId}, {"batch", batch}};
    // The field is left out when no properties are waiting, so a normal batch does not carry an
    // empty set.
    if (personProperties) body["person_properties"] = propertiesJson(*personProperties);
    return compactJson(body);
}

void AnalyticsHttpSink::post()
{
    // Waiting person properties are reason enough to post, even with an empty batch.
    if (held_.empty() && !personProperties_) return;
    // What was handed over is sent once; a failed post is logged and not retried.
    std::string payload = batchJson(configuration_, held_, personProperties_);
    // Cleared before the early returns below, so no failure path leaves records to be sent again
    // or to pile up. The payload already holds its own copy.
    held_.clear();
    personProperties_.reset();

    CurlEasy curl(curl_easy_init());
    if (!curl) {
        logSendFailure("no HTTP client");
        return;
    }
    // libcurl keeps the pointer to this list, so it must live until the transfer has ended.
    CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, configuration_.endpoint.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Selects POST but does not copy the body: `payload` must stay alive and unchanged through
    // curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer in seconds, connecting included.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, configuration_.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, configuration_.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "vellumo");

    CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        logSendFailure(curl_easy_strerror(result));
        return;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // CURLE_OK means only that the exchange completed; 404 or 500 arrives here too. Redirects are
    // not followed, so 302 is logged as a failure, while 204 passes.
    if (status < 200 || status >= 300) logSendFailure(fmt::format("HTTP status {}", status));
}

std::string AnalyticsHttpSink::buildEndpoint() { return VELLUMO_ANALYTICS_ENDPOINT; }

bool AnalyticsHttpSink::buildKeyPresent() { return std::string_view(VELLUMO_ANALYTICS_KEY).size() > 0; }

// Returns null unless both settings are present, so callers must check the result before using it.
std::shared_ptr<AnalyticsSink> AnalyticsHttpSink::fromBuildSettings(const Uuid& anonymousID)
{
    Configuration configuration;
    configuration.endpoint = VELLUMO_ANALYTICS_ENDPOINT;
    configuration.key = VELLUMO_ANALYTICS_KEY;
    if (configuration.endpoint.empty() || configuration.key.empty()) return nullptr;
    configuration.distinctId = anonymousID.text();
    return std::make_shared<AnalyticsHttpSink>(std::move(configuration));
}

} // namespace vellumo
