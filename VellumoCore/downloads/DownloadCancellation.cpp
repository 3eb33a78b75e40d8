#include "downloads/DownloadCancellation.h"

namespace vellumo {

void DownloadCancellation::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool DownloadCancellation::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool DownloadCancellation::waitFor(std::chrono::nanoseconds duration) const
{
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return cancelled_; });
}

} // namespace vellumo
