#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vellumo::inference {

// A fixed set of workers that split index ranges between them; the calling thread takes a share too,
// so a pool of one thread runs everything inline.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls body(begin, end) over disjoint chunks covering [0, count); returns when all are done.
    // Chunks go to whichever thread is free first, so a worker the system has not scheduled yet
    // holds nobody up (on a busy machine that matters more than an even split).
    // Threads that ran out of work watch briefly for the next call before they sleep: a runtime's
    // calls often follow each other within microseconds, and waking a thread costs more. How long
    // each watches follows the waits it has seen, so waits too long to bridge cost no spinning.
    // A call reaches watching workers without any lock: a generated token makes hundreds of calls,
    // and workers queueing on a lock for each cost it more than some of its products.
    // Not reentrant: one parallelFor per pool at a time.
    void parallelFor(int64_t count, const std::function<void(int64_t, int64_t)>& body);
    // The same in chunks of `chunk` indices (the last may be shorter): for long runs of work where the
    // default few chunks per thread would be so large that the threads done first wait long for the
    // last one.
    void parallelFor(int64_t count, int64_t chunk, const std::function<void(int64_t, int64_t)>& body);

    // Processors this process may run on (its affinity mask, lowered to its control group's
    // processor quota), at least 1.
    static int availableCores();

private:
    // One call's work. Calls take turns over a few slots, so a worker that is slow to leave a call
    // holds up only the call that reuses its slot, not the next one.
    struct alignas(64) Job {
        // The call this slot holds, or kRewriting while the caller fills it in.
        std::atomic<uint64_t> call{0};
        // Workers reading this slot; the caller refills it only when none is.
        std::atomic<int> inside{0};
        const std::function<void(int64_t, int64_t)>* body = nullptr;
        int64_t count = 0, chunk = 1, chunks = 0;
        // When the caller published this call, and when the last chunk was done (0 until then), on
        // the steady clock in nanoseconds: a thread that slept through its wait learns from them how
        // long the wait really was, not how long the system took to wake it.
        std::chrono::steady_clock::time_point published{};
        std::atomic<int64_t> finished{0};
        alignas(64) std::atomic<int64_t> next{0};
        alignas(64) std::atomic<int64_t> done{0};
    };
    static constexpr size_t kSlots = 4;
    // How long a thread watches before it sleeps, learnt from its recent waits.
    struct SpinBudget {
        std::chrono::nanoseconds budget{std::chrono::microseconds(100)};
        void record(std::chrono::nanoseconds waited);
    };
    // Runs chunks of the job until none is left; true when this call finished the last one.
    static bool work(Job& job);
    void workerLoop();

    std::vector<std::thread> workers_;
    std::array<Job, kSlots> jobs_;
    // The latest call, published after its slot is filled in; read without a lock.
    alignas(64) std::atomic<uint64_t> calls_{0};
    std::atomic<bool> stopping_{false};
    // Threads asleep on the condition variables; a call or a finished job takes the mutex and
    // notifies only when some are.
    alignas(64) std::atomic<int> sleepingWorkers_{0};
    std::atomic<bool> callerSleeping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    SpinBudget callerSpin_; // parallelFor's own wait for the last chunk (one call at a time)
};

} // namespace vellumo::inference
