#include "downloads/DownloadDigests.h"

#include "foundation/FileDescriptor.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace vellumo {

struct DownloadDigests::Worker {
    explicit Worker(DigestAlgorithm algorithm) : algorithm(algorithm) {}

    const DigestAlgorithm algorithm;
    // Below: guarded by the mutex, but for `digest`, which only the worker's thread touches.
    std::uint64_t generation = std::numeric_limits<std::uint64_t>::max();
    std::unique_ptr<RunningDigest> digest;
    std::int64_t hashed = 0;
    std::uint64_t nextBlock = 0;
    bool done = false;
    std::string result;
    std::optional<int> error;
    std::thread thread;
};

DownloadDigests::DownloadDigests(std::filesystem::path file, const std::vector<DigestAlgorithm>& algorithms)
    : file_(std::move(file))
{
    for (auto algorithm : algorithms) {
        if (std::none_of(workers_.begin(), workers_.end(), [&](const auto& w) { return w->algorithm == algorithm; }))
            workers_.push_back(std::make_unique<Worker>(algorithm));
    }
    for (auto& worker : workers_) worker->thread = std::thread([this, w = worker.get()] { run(*w); });
}

DownloadDigests::~DownloadDigests()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_) worker->thread.join();
}

void DownloadDigests::resumeAt(std::int64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        prefix_ = bytes;
    }
    changed_.notify_all();
}

void DownloadDigests::arrived(const char* data, std::size_t size)
{
    if (workers_.empty()) return;
    while (size > 0) {
        if (!filling_) {
            std::unique_lock lock(mutex_);
            // The slowest digest is this far behind: the transfer waits for it.
            changed_.wait(lock, [this] { return stopping_ || queue_.size() < blocksInFlight; });
            if (!spare_.empty()) {
                filling_ = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!filling_) filling_ = std::make_shared<Block>();
        const std::size_t n = std::min(size, blockSize - filling_->size);
        std::memcpy(filling_->bytes.get() + filling_->size, data, n);
        filling_->size += n;
        data += n;
        size -= n;
        if (filling_->size == blockSize) {
            std::unique_lock lock(mutex_);
            publish(lock);
        }
    }
}

void DownloadDigests::publish(std::unique_lock<std::mutex>&)
{
    queue_.push_back({std::move(filling_), workers_.size()});
    ++nextQueued_;
    changed_.notify_all();
}

// Blocks every digest has taken in go back to be filled again.
void DownloadDigests::releaseTaken()
{
    bool released = false;
    while (!queue_.empty() && queue_.front().waiting == 0) {
        queue_.front().block->size = 0;
        spare_.push_back(std::move(queue_.front().block));
        queue_.pop_front();
        ++firstQueued_;
        released = true;
    }
    if (released) changed_.notify_all();
}

void DownloadDigests::restart()
{
    std::unique_lock lock(mutex_);
    ++generation_;
    prefix_ = 0;
    final_.reset();
    // A block a digest is still reading stays alive with it and is not reused.
    queue_.clear();
    firstQueued_ = nextQueued_;
    if (filling_) filling_->size = 0;
    changed_.notify_all();
    changed_.wait(lock, [this] { return readingFile_ == 0; });
}

std::int64_t DownloadDigests::hashedBytes() const
{
    std::lock_guard lock(mutex_);
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (const auto& worker : workers_) least = std::min(least, worker->hashed);
    return workers_.empty() ? 0 : least;
}

std::map<DigestAlgorithm, std::string> DownloadDigests::finish(std::int64_t bytes)
{
    std::unique_lock lock(mutex_);
    if (filling_ && filling_->size > 0) publish(lock);
    final_ = bytes;
    changed_.notify_all();
    changed_.wait(lock, [this] {
        return std::all_of(workers_.begin(), workers_.end(),
                           [this](const auto& w) { return w->generation == generation_ && w->done; });
    });
    std::map<DigestAlgorithm, std::string> results;
    for (const auto& worker : workers_) {
        if (worker->error)
            throw std::system_error(*worker->error, std::generic_category(), "hashing " + file_.filename().string());
        results[worker->algorithm] = worker->result;
    }
    return results;
}

void DownloadDigests::run(Worker& w)
{
    constexpr std::size_t pieceSize = blockSize;
    std::unique_ptr<char[]> buffer; // for the bytes of an earlier attempt only
    FileDescriptor input;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (w.generation != generation_) {
            w.generation = generation_;
            w.hashed = 0;
            w.nextBlock = firstQueued_;
            w.done = false;
            w.result.clear();
            w.error.reset();
            input.reset();
            try {
                w.digest = std::make_unique<RunningDigest>(w.algorithm);
            } catch (const std::system_error&) {
                w.error = ENOMEM;
            }
            continue;
        }
        if (w.done) {
            changed_.wait(lock);
            continue;
        }
        if (w.error) {
            // Reported by finish() unless a restart comes first. The blocks still go through,
            // unread, so that the transfer never waits for a digest that has given up.
            if (w.nextBlock < nextQueued_) {
                --queue_[w.nextBlock - firstQueued_].waiting;
                ++w.nextBlock;
                releaseTaken();
            } else if (final_) {
                w.done = true;
                changed_.notify_all();
            } else {
                changed_.wait(lock);
            }
            continue;
        }
        const std::uint64_t generation = w.generation;
        if (w.hashed < prefix_) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(prefix_ - w.hashed, pieceSize));
            const std::int64_t offset = w.hashed;
            ++readingFile_;
            lock.unlock();
            std::optional<int> failed;
            std::size_t n = 0;
            try {
                if (!input.valid()) {
                    input.reset(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
                    if (!input.valid()) throw std::system_error(errno, std::generic_category(), "opening");
                }
                if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(pieceSize);
                n = readFileAt(input.get(), buffer.get(), want, offset);
                if (n == 0)
                    failed = EIO; // shorter than it should be
                else
                    w.digest->update(buffer.get(), n);
            } catch (const std::system_error& error) {
                failed = error.code().value();
            }
            lock.lock();
            --readingFile_;
            changed_.notify_all();
            if (generation != generation_) continue; // the bytes read belong to a discarded body
            if (failed)
                w.error = *failed;
            else
                w.hashed += static_cast<std::int64_t>(n);
            continue;
        }
        if (w.nextBlock < nextQueued_) {
            const std::shared_ptr<Block> block = queue_[w.nextBlock - firstQueued_].block;
            lock.unlock();
            w.digest->update(block->bytes.get(), block->size);
            lock.lock();
            if (generation != generation_) continue;
            w.hashed += static_cast<std::int64_t>(block->size);
            --queue_[w.nextBlock - firstQueued_].waiting;
            ++w.nextBlock;
            releaseTaken();
            continue;
        }
        if (final_) {
            if (w.hashed == *final_)
                w.result = w.digest->finish();
            else
                w.error = EIO; // the bytes given do not add up to the file
            w.done = true;
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
}

} // namespace vellumo
