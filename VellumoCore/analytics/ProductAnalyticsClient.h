#pragma once

#include "foundation/Json.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Our product-analytics client: holds events and posts them as JSON batches over HTTP(S).
// It does only what it is asked: no automatic capture of lifecycle events, screens or
// notifications, no feature flags, no device properties of its own. Calls may come from
// any thread; a post runs on the thread that filled the batch or flushed.
class ProductAnalyticsClient {
public:
    // One event as it leaves: its name and its properties (a JSON object).
    struct Event {
        std::string name;
        Json properties = Json::object();
    };
    // Runs on every event before it is held; may change its properties, never drops it.
    using BeforeSend = std::function<Event(Event)>;

    enum class PersonProfiles { identifiedOnly, always };

    struct Configuration {
        std::string projectKey;
        // Where batches are posted. With no key or no endpoint nothing is ever sent.
        std::string endpoint;
        PersonProfiles personProfiles = PersonProfiles::identifiedOnly;
        std::vector<BeforeSend> beforeSend;
        // A batch is posted once it holds this many events, and on flush.
        std::size_t batchSize = 20;
        long timeoutSeconds = 10;
        // The time each event is stamped with.
        std::function<std::chrono::system_clock::time_point()> now;
    };

    static constexpr const char* libraryName = "vellumo-analytics";
    static constexpr const char* libraryVersion = "1";

    ProductAnalyticsClient() = default;
    ProductAnalyticsClient(const ProductAnalyticsClient&) = delete;
    ProductAnalyticsClient& operator=(const ProductAnalyticsClient&) = delete;

    // The process's one client.
    static ProductAnalyticsClient& shared();

    // Takes a new configuration; events already held are kept and go out under it.
    void setup(Configuration configuration);
    // Clears an earlier opt-out.
    void optIn();
    // Drops what is held and ignores every event until the next opt-in.
    void optOut();
    bool isOptedOut() const;
    // Forgets the identity and what is held; later events go out under a new random identifier.
    void reset();
    void identify(std::string distinctId);
    std::string distinctId() const;
    void capture(std::string name, Json properties);
    void flush();

    // The request body for a batch of held events (also what tests read back).
    struct HeldEvent {
        Event event;
        std::string distinctId;
        std::chrono::system_clock::time_point timestamp;
    };
    static std::string batchJson(const std::string& projectKey, const std::vector<HeldEvent>& events);

private:
    struct Batch {
        std::string endpoint;
        std::string projectKey;
        long timeoutSeconds = 10;
        std::vector<HeldEvent> events;
    };
    // Takes the held events under the lock; posting happens outside it.
    std::optional<Batch> takeBatchLocked();
    static void post(const Batch& batch);

    mutable std::mutex mutex_;
    std::optional<Configuration> configuration_;
    bool optedOut_ = false;
    std::string distinctId_;
    std::vector<HeldEvent> held_;
};

} // namespace vellumo
