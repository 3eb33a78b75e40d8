#pragma once

#include "downloads/FileDigest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellumo {

// The digests of a file being downloaded, computed from the bytes as they arrive: each block
// is hashed while it is still in memory, every algorithm on a thread of its own over the same
// block, so the digests are ready moments after the last byte and the file is never read a
// second time. Only the bytes an earlier attempt left in the file are read from it.
//
// One thread feeds it (`resumeAt`, `arrived`, `restart`, `finish`); at most `blocksInFlight`
// blocks wait for the slowest digest, after which `arrived` waits for it.
class DownloadDigests {
public:
    static constexpr std::size_t blockSize = 4 << 20;
    static constexpr std::size_t blocksInFlight = 8;

    DownloadDigests(std::filesystem::path file, const std::vector<DigestAlgorithm>& algorithms);
    ~DownloadDigests();
    DownloadDigests(const DownloadDigests&) = delete;
    DownloadDigests& operator=(const DownloadDigests&) = delete;

    // The file already holds this many bytes, which come before any that arrive.
    void resumeAt(std::int64_t bytes);
    // Bytes just appended to the file.
    void arrived(const char* data, std::size_t size);
    // The file is about to start anew: returns once nothing reads it any more; hashing starts over.
    void restart();
    // The bytes every digest has taken in so far (the slowest one).
    std::int64_t hashedBytes() const;
    // Waits for the digests of the first `bytes` bytes. Throws std::system_error when the file's
    // earlier bytes cannot be read or fewer or more than `bytes` bytes were given.
    std::map<DigestAlgorithm, std::string> finish(std::int64_t bytes);

private:
    struct Block {
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(blockSize);
        std::size_t size = 0;
    };
    struct Queued {
        std::shared_ptr<Block> block;
        std::size_t waiting = 0; // digests that have not taken it in yet
    };
    struct Worker;

    void run(Worker& worker);
    void publish(std::unique_lock<std::mutex>& lock);
    void releaseTaken();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    std::int64_t prefix_ = 0;
    std::int64_t given_ = 0; // prefix and arrived bytes
    std::deque<Queued> queue_;
    std::uint64_t firstQueued_ = 0; // number of queue_.front()
    std::uint64_t nextQueued_ = 0;  // number of the next block put in the queue
    std::vector<std::shared_ptr<Block>> spare_;
    std::shared_ptr<Block> filling_; // the feeding thread's, outside the queue
    std::optional<std::int64_t> final_;
    int readingFile_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace vellumo
