/*
 * Runs a caller's loop on a thread and ends it through an eventfd: `stop` writes to it, which
 * makes the descriptor the loop polls readable.
 */
#include "platform/PowerWatchThread.h"

#include "foundation/ThreadReaper.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vellumo {

PowerWatchThread::PowerWatchThread() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PowerWatchThread::~PowerWatchThread()
{
    stop();
    // Still joinable only when the last stop came from the loop itself, which is ending.
    ThreadReaper::adopt(std::move(thread_));
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void PowerWatchThread::start(std::function<void(int wakeFd)> loop)
{
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::uint64_t drained = 0;
    // The first read resets the counter to zero and the next one fails, as the descriptor is
    // non-blocking. A wake left over from an earlier `stop` would end the new loop at once.
    while (::read(wakeFd_, &drained, sizeof drained) > 0) {
    }
    thread_ = std::thread([fd = wakeFd_, loop = std::move(loop)] { loop(fd); });
}

void PowerWatchThread::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    if (thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

} // namespace vellumo
