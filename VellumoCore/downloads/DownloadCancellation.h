#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace vellumo {

// A download's cancel switch, shared by whoever may stop it. Transfers poll it from
// libcurl's progress callback; waits between attempts wake as soon as it flips.
class DownloadCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // Waits up to `duration`; true when the wait ran out, false when cancelled first.
    bool waitFor(std::chrono::nanoseconds duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool cancelled_ = false;
};

// Thrown when a download is cancelled before a request or while waiting to retry.
class DownloadCancelled : public std::runtime_error {
public:
    DownloadCancelled() : std::runtime_error("the download was cancelled") {}
};

} // namespace vellumo
