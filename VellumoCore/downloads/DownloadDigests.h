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

// The digests of a file being downloaded, computed while it grows: a reader thread reads each
// block of the file soon after its bytes are written, while the page cache still holds them, and
// every algorithm hashes the same block on a thread of its own. The transfer only tells how many
// bytes it appended and never waits for the hashing or copies the bytes; the digests are ready
// moments after the last byte, and the file is read once.
//
// One thread feeds it (`resumeAt`, `appended`, `restart`, `finish`). At most `blocksInFlight`
// blocks wait for the slowest digest, after which the reader waits for it.
class DownloadDigests {
public:
    static constexpr std::size_t blockSize = 4 << 20;
    static constexpr std::size_t blocksInFlight = 8;

    DownloadDigests(std::filesystem::path file, const std::vector<DigestAlgorithm>& algorithms);
    ~DownloadDigests();
    DownloadDigests(const DownloadDigests&) = delete;
    DownloadDigests& operator=(const DownloadDigests&) = delete;

    // The file already holds this many bytes, which come before any appended ones.
    void resumeAt(std::int64_t bytes);
    // This many bytes were just appended to the file (written, so a read sees them).
    void appended(std::size_t size);
    // The file is about to start anew: returns once nothing reads it any more; hashing starts over.
    void restart();
    // The bytes every digest has taken in so far (the slowest one).
    std::int64_t hashedBytes() const;
    // Waits for the digests of the first `bytes` bytes. Throws std::system_error when the file
    // cannot be read or holds fewer bytes than given, or when fewer or more than `bytes` were given.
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

    void read();
    void run(Worker& worker);
    void releaseTaken();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // for the digests and `finish`
    std::condition_variable readable_; // for the reader
    std::uint64_t generation_ = 0;
    std::int64_t given_ = 0;  // bytes the file holds for this generation
    std::int64_t readTo_ = 0; // bytes the reader has put in the queue
    std::deque<Queued> queue_;
    std::uint64_t firstQueued_ = 0; // number of queue_.front()
    std::uint64_t nextQueued_ = 0;  // number of the next block put in the queue
    std::vector<std::shared_ptr<Block>> spare_;
    std::optional<std::int64_t> final_;
    bool readAll_ = false;        // the reader is done with this generation
    std::optional<int> readError_; // why it stopped short
    int readingFile_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::thread reader_;
};

} // namespace vellumo
