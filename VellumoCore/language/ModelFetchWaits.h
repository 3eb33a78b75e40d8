#pragma once

#include "models/ModelKey.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vellumo {

// Asked for a model that is waiting after a failed fetch.
class ModelFetchWaiting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fetches of the stages after transcription (review, summary, the semantic index, drafts)
// and of the live transcript's model, held back after a failure: offline, each meeting and
// each recording would otherwise start a large download again, and fail again after its
// retries. A failed fetch makes its models wait, longer with each further failure (the
// program gives the transcription queue's schedule: a minute, doubling to half an hour);
// asked for during the wait, a model fails at once without touching the network. The network
// coming back ends every wait, and a retry the user asks for ends its model's. Thread-safe.
class ModelFetchWaits {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    // How long the models wait after their n-th failure in a row (n from 1).
    using Delay = std::function<std::chrono::seconds(int failures)>;

    explicit ModelFetchWaits(Delay delay, Now now = [] { return std::chrono::steady_clock::now(); });

    // Runs `fetch` unless one of `keys` waits, then throws ModelFetchWaiting. When `fetch`
    // throws, every key asked for waits (a cancelled download, the program quitting, does
    // not count) and the error goes on; when it returns, their failures are forgotten.
    void fetch(const std::vector<ModelKey>& keys, const std::function<void()>& fetch);

    // Ends every wait; a later failure still doubles the wait it had. True when a model was
    // waiting, so a stage held back by it has something to try again.
    bool networkReturned();
    // Ends the model's wait and forgets its failures (a retry the user asked for).
    void forget(const ModelKey& key);

    // How long the model still waits; zero when it may be fetched.
    std::chrono::seconds remaining(const ModelKey& key) const;

private:
    struct Wait {
        int failures = 0;
        TimePoint until{};
    };

    Delay delay_;
    Now now_;
    mutable std::mutex lock_;
    std::unordered_map<ModelKey, Wait> waits_;
};

} // namespace vellumo
