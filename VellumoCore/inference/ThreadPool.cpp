#include "inference/ThreadPool.h"

#include <algorithm>
#include <sched.h>

namespace vellumo::inference {

namespace {

// Chunks per thread: enough that a late or slow thread leaves little behind.
constexpr int64_t kChunksPerThread = 4;

} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < std::max(1, threads); ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

int ThreadPool::availableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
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
    if (count <= 0)
        return;
    const int parts = threads();
    if (parts == 1 || count == 1) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    const int64_t wanted = std::min<int64_t>(count, parts * kChunksPerThread);
    job->chunk = (count + wanted - 1) / wanted;
    job->chunks = (count + job->chunk - 1) / job->chunk;
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        ++generation_;
    }
    wake_.notify_all();
    work(*job);
    // Workers that wake after the last chunk was taken find nothing left and never touch `body`.
    if (job->done.load(std::memory_order_acquire) != job->chunks) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->chunks; });
    }
    std::lock_guard lock(mutex_);
    if (job_ == job)
        job_.reset();
}

void ThreadPool::workerLoop()
{
    int64_t seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            job = job_;
        }
        if (job && work(*job)) {
            // Taking the lock orders this notification after the caller's check of the count.
            std::lock_guard lock(mutex_);
            done_.notify_all();
        }
    }
}

} // namespace vellumo::inference
