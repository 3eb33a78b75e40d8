#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // Not reentrant: one parallelFor per pool at a time.
    void parallelFor(int64_t count, const std::function<void(int64_t, int64_t)>& body);

    // Cores this process may run on (affinity mask), at least 1.
    static int availableCores();

private:
    void workerLoop(int index);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int64_t, int64_t)>* body_ = nullptr;
    int64_t count_ = 0;
    int64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
};

} // namespace vellumo::inference
