#include "language/ModelFetchWaits.h"

#include "downloads/DownloadCancellation.h"

#include <algorithm>

namespace vellumo {

ModelFetchWaits::ModelFetchWaits(Delay delay, Now now) : delay_(std::move(delay)), now_(std::move(now)) {}

void ModelFetchWaits::fetch(const std::vector<ModelKey>& keys, const std::function<void()>& fetch)
{
    {
        std::lock_guard guard(lock_);
        const auto now = now_();
        for (const auto& key : keys) {
            auto found = waits_.find(key);
            if (found == waits_.end() || found->second.until <= now) continue;
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(found->second.until - now).count();
            throw ModelFetchWaiting("the " + key.id() + " model could not be fetched; it is asked for again in " +
                                    std::to_string(seconds) + " s or when the network comes back");
        }
    }
    try {
        fetch();
    } catch (const DownloadCancelled&) {
        throw;
    } catch (...) {
        std::lock_guard guard(lock_);
        const auto now = now_();
        for (const auto& key : keys) {
            auto& wait = waits_[key];
            wait.until = now + delay_(++wait.failures);
        }
        throw;
    }
    std::lock_guard guard(lock_);
    for (const auto& key : keys) waits_.erase(key);
}

bool ModelFetchWaits::networkReturned()
{
    std::lock_guard guard(lock_);
    const auto now = now_();
    bool waited = false;
    for (auto& [key, wait] : waits_) {
        if (wait.until > now) waited = true;
        wait.until = now;
    }
    return waited;
}

void ModelFetchWaits::forget(const ModelKey& key)
{
    std::lock_guard guard(lock_);
    waits_.erase(key);
}

std::chrono::seconds ModelFetchWaits::remaining(const ModelKey& key) const
{
    std::lock_guard guard(lock_);
    auto found = waits_.find(key);
    if (found == waits_.end()) return std::chrono::seconds{0};
    const auto left = found->second.until - now_();
    return std::max(std::chrono::seconds{0}, std::chrono::ceil<std::chrono::seconds>(left));
}

} // namespace vellumo
