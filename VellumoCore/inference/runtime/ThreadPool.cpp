#include "inference/runtime/ThreadPool.h"

#include "foundation/UsableProcessors.h"

#include <algorithm>
#include <chrono>

namespace vellumo::inference {

namespace {

// Chunks per thread: enough that a late or slow thread leaves little behind.
constexpr int64_t kChunksPerThread = 4;
// The longest a thread out of work keeps watching before it sleeps: long enough to bridge the
// serial work between a model's products, short enough that an idle pool costs nothing.
constexpr auto kSpin = std::chrono::microseconds(100);

void relax()
{
#if defined(__x86_64__)
    __builtin_ia32_pause(); // the spin-wait hint
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` for up to `budget`; true as soon as it holds.
template <typename Ready>
bool spinUntil(const Ready& ready, std::chrono::nanoseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ready();
    }
}

} // namespace

void ThreadPool::SpinBudget::record(std::chrono::nanoseconds waited)
{
    // Twice the waits that spinning would have bridged; none for the waits it could not. On a busy
    // machine, where a descheduled thread holds up the rest for milliseconds, the budget falls
    // and the threads sleep at once instead of taking turns from the one with work.
    const auto target = waited <= kSpin ? std::min<std::chrono::nanoseconds>(2 * waited, kSpin) : std::chrono::nanoseconds(0);
    budget += (target - budget) / 4;
}

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < std::max(1, threads); ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

int ThreadPool::availableCores()
{
    return static_cast<int>(usableProcessors());
}

bool ThreadPool::work(Job& job)
{
    bool last = false;
    for (;;) {
        const int64_t c = job.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= job.chunks)
            return last;
        const int64_t begin = c * job.chunk;
        (*job.body)(begin, std::min(job.count, begin + job.chunk));
        last = job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.chunks;
    }
}

void ThreadPool::parallelFor(int64_t count, const std::function<void(int64_t, int64_t)>& body)
{
    const int64_t wanted = std::min<int64_t>(count, threads() * kChunksPerThread);
    parallelFor(count, wanted > 0 ? (count + wanted - 1) / wanted : 1, body);
}

void ThreadPool::parallelFor(int64_t count, int64_t chunk, const std::function<void(int64_t, int64_t)>& body)
{
    if (count <= 0)
        return;
    chunk = std::max<int64_t>(1, chunk);
    if (threads() == 1 || count <= chunk) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->chunk = chunk;
    job->chunks = (count + job->chunk - 1) / job->chunk;
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        generation_.fetch_add(1, std::memory_order_release);
    }
    // Costs no system call when every worker is still spinning.
    wake_.notify_all();
    work(*job);
    // Workers that wake after the last chunk was taken find nothing left and never touch `body`.
    auto finished = [&] { return job->done.load(std::memory_order_acquire) == job->chunks; };
    const auto waiting = std::chrono::steady_clock::now();
    if (!spinUntil(finished, callerSpin_.budget)) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, finished);
    }
    callerSpin_.record(std::chrono::steady_clock::now() - waiting);
    std::lock_guard lock(mutex_);
    if (job_ == job)
        job_.reset();
}

void ThreadPool::workerLoop()
{
    int64_t seen = 0;
    SpinBudget spin;
    for (;;) {
        auto called = [&] {
            return stopping_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_acquire) != seen;
        };
        std::shared_ptr<Job> job;
        const auto waiting = std::chrono::steady_clock::now();
        const bool early = spinUntil(called, spin.budget);
        {
            std::unique_lock lock(mutex_);
            if (!early)
                wake_.wait(lock, called);
            if (stopping_.load())
                return;
            seen = generation_.load();
            job = job_;
        }
        spin.record(std::chrono::steady_clock::now() - waiting);
        if (job && work(*job)) {
            // Taking the lock orders this notification after the caller's check of the count.
            std::lock_guard lock(mutex_);
            done_.notify_all();
        }
    }
}

} // namespace vellumo::inference
