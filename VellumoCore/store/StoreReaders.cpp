#include "store/StoreReaders.h"

#include "database/Connection.h"
#include "foundation/UsableProcessors.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>
#include <memory>

namespace vellumo {

StoreReaders::StoreReaders(std::filesystem::path database, std::size_t threads, int niceness)
    : database_(std::move(database)), niceness_(niceness)
{
    threads_.reserve(threads);
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        threads_.emplace_back([this] { run(); });
}

StoreReaders::~StoreReaders()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::size_t StoreReaders::defaultThreadCount()
{
    // The processors this process may run on, not all the machine's: under taskset or a
    // container's limit the machine's count would start more readers than it can run.
    return std::clamp<std::size_t>(usableProcessors() / 2, 1, 4);
}

void StoreReaders::post(Read read)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(read));
    }
    wake_.notify_one();
}

void StoreReaders::reopen()
{
    generation_.fetch_add(1);
}

void StoreReaders::run()
{
    // On Linux a nice value belongs to the thread (its id names it), not the whole process.
    if (niceness_ > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness_);
    std::unique_ptr<Connection> connection;
    std::uint64_t openedAt = 0;
    for (;;) {
        Read read;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            read = std::move(queue_.front());
            queue_.pop_front();
        }
        const std::uint64_t generation = generation_.load();
        if (connection && openedAt != generation)
            connection.reset();
        if (!connection) {
            try {
                connection = Connection::openForReading(database_.string());
                openedAt = generation;
            } catch (...) {
                connection.reset();
            }
        }
        read(connection.get());
    }
}

} // namespace vellumo
