#pragma once

#include "downloads/DownloadCancellation.h"
#include "foundation/SerialExecutor.h"
#include "language/ModelCatalogs.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vellumo::test {

// Catalogs whose downloads run until the test lets them end (or their stop token fires),
// keeping a record of every download.
class ScriptedCatalogs {
public:
    struct Download {
        ModelKey key;
        bool released = false;
        std::exception_ptr failure;
        bool stopped = false;
        bool ended = false;
        bool overlapped = false; // another download of the key was running when it began
    };

    // The returned functions point back at this object, so it must outlive them.
    ModelCatalogs catalogs()
    {
        ModelCatalogs result;
        result.state = [this](const ModelKey& key) {
            std::lock_guard lock(mutex_);
            return ready_.contains(key) ? ModelState::ready(10) : ModelState::absent();
        };
        result.download = [this](const ModelKey& key, const ModelProgressHandler& report, std::stop_token stop) {
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                // An index, not a reference: another download may begin during the wait and make
                // the vector move its entries.
                index = downloads_.size();
                Download entry{key, false, nullptr, false, false, false};
                for (const auto& other : downloads_)
                    if (other.key == key && !other.ended) entry.overlapped = true;
                downloads_.push_back(entry);
            }
            changed_.notify_all();
            // Called without the lock, so a handler may ask for the state without blocking on this
            // mutex.
            report(ModelDownloadProgress{0.5, "half"});
            // The condition variable knows nothing of the stop token; this callback is what wakes
            // the wait when a stop is requested.
            std::stop_callback wake(stop, [this] { changed_.notify_all(); });
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return downloads_[index].released || stop.stop_requested(); });
            // A reference is fine from here on, as the lock is held until the function leaves and
            // no entry can be added meanwhile.
            auto& entry = downloads_[index];
            entry.ended = true;
            // A release wins over a stop: a download that was finished first still ends with its
            // scripted outcome.
            if (stop.stop_requested() && !entry.released) {
                entry.stopped = true;
                changed_.notify_all();
                throw DownloadCancelled();
            }
            if (entry.failure) {
                changed_.notify_all();
                std::rethrow_exception(entry.failure);
            }
            // Reached only on success, so a failed or stopped download leaves the state absent.
            ready_.insert(key);
            changed_.notify_all();
        };
        return result;
    }

    // Adds no record, so count still shows only real downloads.
    void markReady(const ModelKey& key)
    {
        std::lock_guard lock(mutex_);
        ready_.insert(key);
    }

    // Waits (up to a generous limit) until `count` downloads have begun.
    bool waitForDownloads(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Counts downloads begun so far, ended ones included. False means the limit passed.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return downloads_.size() >= count; });
    }
    bool waitForEnd(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return index < downloads_.size() && downloads_[index].ended; });
    }
    // Lets download `index` end: successfully, or with the failure.
    void finish(std::size_t index, std::exception_ptr failure = nullptr)
    {
        {
            std::lock_guard lock(mutex_);
            // Failure and release are set under one lock, so the woken download sees both. An
            // index that has not begun throws std::out_of_range.
            downloads_.at(index).failure = failure;
            downloads_.at(index).released = true;
        }
        changed_.notify_all();
    }
    // Hands out a copy, which the test can read without the lock.
    Download download(std::size_t index)
    {
        std::lock_guard lock(mutex_);
        return downloads_.at(index);
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return downloads_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Download> downloads_;
    std::unordered_set<ModelKey> ready_;
};

// Runs the test's "main thread" and lets the test wait until it has caught up.
struct MainThread {
    SerialExecutor executor{"test-main"};
    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> work) { executor.post(std::move(work)); };
    }
    template <typename F>
    auto run(F&& work)
    {
        return executor.sync(std::forward<F>(work));
    }
    // Waits until the predicate, evaluated on the main thread, holds.
    bool until(const std::function<bool()>& predicate)
    {
        // Up to 4000 tries with 5 ms between them, so about 20 seconds before it gives up.
        // Sleeping on the test's thread leaves the executor free for other jobs.
        for (int i = 0; i < 4000; ++i) {
            if (executor.sync(predicate)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

} // namespace vellumo::test
