/*
 * Buffers events under a mutex and posts them as JSON batches with libcurl. An event passes
 * through capture, which adds the library properties, runs the hooks and holds it with the current
 * identity and time. When the batch is full, or on flush, the held events are moved out with a
 * copy of their destination, and the post runs once the lock is released. Events captured before
 * setup are dropped. Opting out or resetting discards held events, but not a batch already taken.
 */
#include "analytics/ProductAnalyticsClient.h"

#include "analytics/Uuid.h"
#include "foundation/CurlHandles.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

namespace vellumo {

namespace {

// Reports every byte as consumed; libcurl treats a smaller count as a write error and fails the
// transfer.
std::size_t discardAnalyticsReply(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void logSendFailure(const std::string& reason)
{
    PipelineLog::log(PipelineStage::app, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                     "analytics batch not sent: " + reason);
}

} // namespace

ProductAnalyticsClient& ProductAnalyticsClient::shared()
{
    static ProductAnalyticsClient client;
    return client;
}

void ProductAnalyticsClient::setup(Configuration configuration)
{
    // Set up before the first post, so libcurl's exit-time clean-up comes after the
    // analytics executor, which is created later and so stops first.
    initialiseCurl();
    // The threshold is at least 1, at which each event is posted as it arrives.
    if (configuration.batchSize == 0) configuration.batchSize = 1;
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
    // Only a missing identity is filled in, so setting up again keeps the one given by identify.
    if (distinctId_.empty()) distinctId_ = Uuid::random().text();
}

void ProductAnalyticsClient::optIn()
{
    std::lock_guard lock(mutex_);
    optedOut_ = false;
}

void ProductAnalyticsClient::optOut()
{
    std::lock_guard lock(mutex_);
    optedOut_ = true;
    held_.clear();
}

bool ProductAnalyticsClient::isOptedOut() const
{
    std::lock_guard lock(mutex_);
    return optedOut_;
}

void ProductAnalyticsClient::reset()
{
    std::lock_guard lock(mutex_);
    held_.clear();
    distinctId_ = Uuid::random().text();
}

void ProductAnalyticsClient::identify(std::string distinctId)
{
    std::lock_guard lock(mutex_);
    distinctId_ = std::move(distinctId);
}

std::string ProductAnalyticsClient::distinctId() const
{
    std::lock_guard lock(mutex_);
    return distinctId_;
}

void ProductAnalyticsClient::capture(std::string name, Json properties)
{
    std::optional<Batch> batch;
    {
        std::lock_guard lock(mutex_);
        // Without a destination there is nowhere to send: nothing is kept either.
        if (!configuration_ || optedOut_ || configuration_->projectKey.empty() || configuration_->endpoint.empty())
            return;
        // Properties that are not an object are replaced by an empty one, because named entries
        // are added next.
        Event event{std::move(name), properties.is_object() ? std::move(properties) : Json::object()};
        // Set after the caller's properties, so these win over entries of the same name; the hooks
        // run later and see them too.
        event.properties["$lib"] = libraryName;
        event.properties["$lib_version"] = libraryVersion;
        if (configuration_->personProfiles == PersonProfiles::always) event.properties["$process_person_profile"] = true;
        // Hooks and the clock run while mutex_ is held. The mutex is not recursive, so neither may
        // call back into this client.
        for (const auto& hook : configuration_->beforeSend) event = hook(std::move(event));
        const auto now = configuration_->now ? configuration_->now() : std::chrono::system_clock::now();
        held_.push_back(HeldEvent{std::move(event), distinctId_, now});
        // With a batch size of 20, the twentieth held event takes all twenty out.
        if (held_.size() >= configuration_->batchSize) batch = takeBatchLocked();
    }
    if (batch) post(*batch);
}

void ProductAnalyticsClient::flush()
{
    std::optional<Batch> batch;
    {
        std::lock_guard lock(mutex_);
        batch = takeBatchLocked();
    }
    if (batch) post(*batch);
}

std::optional<ProductAnalyticsClient::Batch> ProductAnalyticsClient::takeBatchLocked()
{
    if (held_.empty() || !configuration_) return std::nullopt;
    // Endpoint, key and timeout are copied, so a setup during the post cannot alter a batch on its
    // way.
    Batch batch{configuration_->endpoint, configuration_->projectKey, configuration_->timeoutSeconds, std::move(held_)};
    // A moved-from vector has unspecified contents; clearing makes it certain that no event is
    // taken twice.
    held_.clear();
    return batch;
}

std::string ProductAnalyticsClient::batchJson(const std::string& projectKey, const std::vector<HeldEvent>& events)
{
    Json batch = Json::array();
    for (const auto& held : events) {
        batch.push_back({{"event", held.event.name},
                         {"distinct_id", held.distinctId},
                         {"timestamp", Iso8601::formatWithMilliseconds(held.timestamp)},
                         {"properties", held.event.properties}});
    }
    return compactJson(Json{{"api_key", projectKey}, {"batch", batch}});
}

void ProductAnalyticsClient::post(const Batch& batch)
{
    // What was handed over is sent once; a failed post is logged and not retried.
    const std::string payload = batchJson(batch.projectKey, batch.events);

    CurlEasy curl(curl_easy_init());
    if (!curl) {
        logSendFailure("no HTTP client");
        return;
    }
    CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, batch.endpoint.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the text, so payload must live until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    // Keeps libcurl from using signals for timeouts, since a post may run on any thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, batch.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, batch.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardAnalyticsReply);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "vellumo");

    CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        logSendFailure(curl_easy_strerror(result));
        return;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error status still counts as CURLE_OK here, so it is checked separately.
    if (status < 200 || status >= 300) logSendFailure(fmt::format("HTTP status {}", status));
}

} // namespace vellumo
