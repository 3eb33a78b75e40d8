#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellumo {

class Connection;

// A few threads that answer reads of the index at the same time, each on a
// read-only connection of its own, opened on its first read. The store sends
// reads here only while none of its own operations is waiting or running.
class StoreReaders {
public:
    // A read gets the thread's connection, or none when it cannot be opened.
    using Read = std::function<void(Connection*)>;

    // `niceness` above 0 lowers the threads' scheduling priority by that much (Linux
    // "nice" values), so they yield the processors to the rest of the program.
    StoreReaders(std::filesystem::path database, std::size_t threads, int niceness = 0);
    // Finishes the queued reads, then closes the connections.
    ~StoreReaders();
    StoreReaders(const StoreReaders&) = delete;
    StoreReaders& operator=(const StoreReaders&) = delete;

    void post(Read read);
    // After the database file was replaced: every connection is opened again before its next read.
    void reopen();

    // Two readers at most on a two-core machine, four on larger ones.
    static std::size_t defaultThreadCount();

private:
    void run();

    std::filesystem::path database_;
    int niceness_ = 0;
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Read> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vellumo
