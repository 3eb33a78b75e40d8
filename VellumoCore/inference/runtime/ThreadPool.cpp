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
// A slot's stamp while the caller fills it in: no call has this number.
constexpr uint64_t kRewriting = ~uint64_t{0};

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
        last = job.done.fetch_add(1, std::memory_order_seq_cst) + 1 == job.chunks;
    }
}

void ThreadPool::parallelFor(int64_t count, const std::function<void(int64_t, int64_t)>& body)
{
    const int64_t wanted = std::min<int64_t>(count, threads() * kChunksPerThread);
    parallelFor(count, wanted > 0 ? (count + wanted - 1) / wanted : 1, body);
}

// The hand-over without locks. The caller marks the slot as being rewritten, waits until no worker
// is inside it, fills it in, stamps it with the call and publishes the call. A worker that sees a
// call enters the slot, then checks the stamp: if the slot was meanwhile taken for a later call it
// leaves without reading anything else. Both sides write, then read the other's word in one total
// order (sequentially consistent), so one of them always sees the other. The same holds for going
// to sleep: a sleeper counts itself before it checks for work, a waker publishes before it counts
// the sleepers.
void ThreadPool::parallelFor(int64_t count, int64_t chunk, const std::function<void(int64_t, int64_t)>& body)
{
    if (count <= 0)
        return;
    chunk = std::max<int64_t>(1, chunk);
    if (threads() == 1 || count <= chunk) {
        body(0, count);
        return;
    }
    const uint64_t call = calls_.load(std::memory_order_relaxed) + 1;
    Job& job = jobs_[call % kSlots];
    job.call.store(kRewriting, std::memory_order_seq_cst);
    // A worker still inside left its chunks kSlots calls ago and is only on its way out.
    for (int polls = 0; job.inside.load(std::memory_order_seq_cst) != 0; ++polls)
        if (polls < 1024)
            relax();
        else
            std::this_thread::yield();
    job.body = &body;
    job.count = count;
    job.chunk = chunk;
    job.chunks = (count + chunk - 1) / chunk;
    job.next.store(0, std::memory_order_relaxed);
    job.done.store(0, std::memory_order_relaxed);
    job.finished.store(0, std::memory_order_relaxed);
    job.published = std::chrono::steady_clock::now();
    job.call.store(call, std::memory_order_release);
    calls_.store(call, std::memory_order_seq_cst);
    if (sleepingWorkers_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    work(job);
    // Workers that come after the last chunk was taken find nothing left and never touch `body`.
    auto finished = [&] { return job.done.load(std::memory_order_seq_cst) == job.chunks; };
    const auto waiting = std::chrono::steady_clock::now();
    if (spinUntil(finished, callerSpin_.budget)) {
        callerSpin_.record(std::chrono::steady_clock::now() - waiting);
        return;
    }
    {
        std::unique_lock lock(mutex_);
        callerSleeping_.store(true, std::memory_order_seq_cst);
        done_.wait(lock, finished);
        callerSleeping_.store(false, std::memory_order_relaxed);
    }
    // Measured to when the last chunk was done, not to when this thread was woken: counting the
    // wake-up (tens of microseconds or more on a virtual machine) would make every sleep look too
    // long to bridge, the budget would fall to nothing and every later wait would sleep too.
    const int64_t done = job.finished.load(std::memory_order_relaxed);
    const auto end = done != 0 ? std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(done))
                               : std::chrono::steady_clock::now();
    callerSpin_.record(std::max<std::chrono::nanoseconds>(end - waiting, callerSpin_.budget));
}

void ThreadPool::workerLoop()
{
    uint64_t seen = 0;
    SpinBudget spin;
    for (;;) {
        uint64_t call = 0;
        auto called = [&] {
            if (stopping_.load(std::memory_order_relaxed))
                return true;
            call = calls_.load(std::memory_order_seq_cst);
            return call != seen;
        };
        const auto waiting = std::chrono::steady_clock::now();
        const bool slept = !spinUntil(called, spin.budget);
        if (slept) {
            std::unique_lock lock(mutex_);
            sleepingWorkers_.fetch_add(1, std::memory_order_seq_cst);
            wake_.wait(lock, called);
            sleepingWorkers_.fetch_sub(1, std::memory_order_relaxed);
        }
        if (stopping_.load())
            return;
        auto woken = std::chrono::steady_clock::now();
        Job& job = jobs_[call % kSlots];
        job.inside.fetch_add(1, std::memory_order_seq_cst);
        if (job.call.load(std::memory_order_seq_cst) != call) {
            // Taken for a later call already: look again.
            job.inside.fetch_sub(1, std::memory_order_release);
            spin.record(woken - waiting);
            continue;
        }
        // After a sleep the wait is taken to when the call came, not to when this thread was woken
        // (see parallelFor): else one slow wake-up would make the thread sleep at every later call.
        if (slept)
            woken = std::max(std::min(woken, job.published), waiting + spin.budget);
        spin.record(woken - waiting);
        seen = call;
        const bool last = work(job);
        if (last)
            job.finished.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        job.inside.fetch_sub(1, std::memory_order_release);
        if (last && callerSleeping_.load(std::memory_order_seq_cst)) {
            // Taking the lock orders this notification after the caller's check of the count.
            std::lock_guard lock(mutex_);
            done_.notify_all();
        }
    }
}

} // namespace vellumo::inference
