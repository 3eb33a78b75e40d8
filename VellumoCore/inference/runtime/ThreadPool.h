#pragma once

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
    struct Job {
        const std::function<void(int64_t, int64_t)>* body = nullptr;
        int64_t count = 0, chunk = 1, chunks = 0;
        std::atomic<int64_t> next{0}, done{0};
    };
    // How long a thread watches before it sleeps, learnt from its recent waits.
    struct SpinBudget {
        std::chrono::nanoseconds budget{std::chrono::microseconds(100)};
        void record(std::chrono::nanoseconds waited);
    };
    // Runs chunks of the job until none is left; true when this call finished the last one.
    static bool work(Job& job);
    void workerLoop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::shared_ptr<Job> job_;
    // Written under the mutex; read without it by threads spinning for the next call.
    std::atomic<int64_t> generation_{0};
    std::atomic<bool> stopping_{false};
    SpinBudget callerSpin_; // parallelFor's own wait for the last chunk (one call at a time)
};

} // namespace vellumo::inference
