#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace vellumo {

// The error a cooperatively stopped job ends with; always passed on, never reported as a failure.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

// A job's cancel flag, shared between the job and whoever may stop it (a user's cancel, the stall
// watchdog). Copies share the flag.
class CancellationToken {
public:
    CancellationToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { cancelled_->store(true); }
    bool isCancelled() const { return cancelled_->load(); }
    // Throws CancellationError when cancelled.
    void check() const
    {
        if (isCancelled())
            throw CancellationError();
    }
    // The flag itself, for work below this layer that polls a plain atomic.
    const std::atomic<bool>& flag() const { return *cancelled_; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Waits for a future but gives up with CancellationError as soon as the token is cancelled; the
// work behind the future is left to finish on its own.
template <typename T>
T awaitCancellable(std::future<T>& future, const CancellationToken& token)
{
    // Polling keeps the wait independent of how the producer signals; a few wake-ups a second cost
    // nothing next to the work a job waits for.
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        token.check();
    return future.get();
}

template <typename T>
T awaitCancellable(std::future<T>&& future, const CancellationToken& token)
{
    return awaitCancellable(future, token);
}

} // namespace vellumo
