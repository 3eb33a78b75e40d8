#include "inference/ThreadPool.h"

#include <algorithm>
#include <sched.h>

namespace vellumo::inference {

namespace {

std::pair<int64_t, int64_t> share(int64_t count, int parts, int index)
{
    const int64_t base = count / parts;
    const int64_t extra = count % parts;
    const int64_t begin = index * base + std::min<int64_t>(index, extra);
    return {begin, begin + base + (index < extra ? 1 : 0)};
}

} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < std::max(1, threads); ++i)
        workers_.emplace_back([this, i] { workerLoop(i); });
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

void ThreadPool::parallelFor(int64_t count, const std::function<void(int64_t, int64_t)>& body)
{
    if (count <= 0)
        return;
    const int parts = threads();
    if (parts == 1 || count == 1) {
        body(0, count);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        count_ = count;
        pending_ = parts - 1;
        ++generation_;
    }
    wake_.notify_all();
    const auto [begin, end] = share(count, parts, 0);
    if (begin < end)
        body(begin, end);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    body_ = nullptr;
}

void ThreadPool::workerLoop(int index)
{
    int64_t seen = 0;
    for (;;) {
        const std::function<void(int64_t, int64_t)>* body;
        int64_t count;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            body = body_;
            count = count_;
        }
        const auto [begin, end] = share(count, threads(), index);
        if (begin < end)
            (*body)(begin, end);
        {
            std::lock_guard lock(mutex_);
            if (--pending_ == 0)
                done_.notify_all();
        }
    }
}

} // namespace vellumo::inference
