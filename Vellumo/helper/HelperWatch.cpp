#include "helper/HelperWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace vellumo {

namespace {

int openProcess(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

HelperWatch::HelperWatch(Options options, std::function<void(bool)> changed)
    : options_(std::move(options)), changed_(std::move(changed))
{
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "watching the Helper");
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ >= 0 && !options_.socket.empty()) {
        const auto folder = options_.socket.parent_path();
        std::error_code ignored;
        // The Helper makes it when we have not; ours to make, private like the rest of the runtime folder.
        if (std::filesystem::create_directories(folder, ignored))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        const auto mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR;
        watchesFolder_ = ::inotify_add_watch(inotify_, folder.c_str(), mask) >= 0;
    }
    if (!watchesFolder_) closeIfOpen(inotify_);
    thread_ = std::thread([this] { run(); });
}

HelperWatch::~HelperWatch()
{
    stopping_ = true;
    lookAgain();
    thread_.join();
    releaseProcess();
    closeIfOpen(inotify_);
    closeIfOpen(wake_);
}

void HelperWatch::lookAgain()
{
    const std::uint64_t one = 1;
    // A full counter already means a look is pending.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void HelperWatch::releaseProcess()
{
    closeIfOpen(pidfd_);
    holdsProcess_ = false;
}

void HelperWatch::look()
{
    releaseProcess();
    auto pid = HelperProgram::runningProcess(options_.executableName, options_.proc);
    if (pid) {
        pidfd_ = openProcess(*pid);
        // The number may have passed to another program between the scan and the open: the pidfd
        // holds whichever process had it, so it must still be the Helper after the open.
        if (pidfd_ >= 0 && !HelperProgram::runs(*pid, options_.executableName, options_.proc)) {
            releaseProcess();
            pid = HelperProgram::runningProcess(options_.executableName, options_.proc);
            if (pid) pidfd_ = openProcess(*pid);
            if (pid && pidfd_ >= 0 && !HelperProgram::runs(*pid, options_.executableName, options_.proc)) releaseProcess();
        }
        holdsProcess_ = pidfd_ >= 0;
    }
    const bool running = pid.has_value();
    if (running_.exchange(running) != running) changed_(running);
}

void HelperWatch::run()
{
    look();
    while (!stopping_) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = {wake_, POLLIN, 0};
        const int inotifyAt = inotify_ >= 0 ? static_cast<int>(count) : -1;
        if (inotify_ >= 0) fds[count++] = {inotify_, POLLIN, 0};
        const int processAt = pidfd_ >= 0 ? static_cast<int>(count) : -1;
        if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};

        // The timer only where no event would tell: a running Helper we could not hold, or a
        // stopped one whose socket folder is not watched.
        const bool blind = running_ ? pidfd_ < 0 : inotify_ < 0;
        const auto fallback = options_.fallback.count();
        const int timeout = blind ? static_cast<int>(std::min<long long>(fallback, INT_MAX)) : -1;
        const int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Not expected; looking on the fallback's pace keeps the watch alive.
            ::usleep(static_cast<useconds_t>(std::min<long long>(fallback, 1'000'000) * 1000));
            look();
            continue;
        }
        if (stopping_) break;
        bool again = ready == 0;
        if (fds[0].revents & POLLIN) {
            std::uint64_t pending = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &pending, sizeof pending);
            again = true;
        }
        if (inotifyAt >= 0 && fds[inotifyAt].revents) {
            alignas(inotify_event) char buffer[4096];
            const auto name = options_.socket.filename().string();
            for (ssize_t size; (size = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < size;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // The folder holds our own sockets too; only the Helper's is news.
                    if (event->len > 0 && name == event->name) again = true;
                    if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) again = true;
                    if (event->mask & IN_IGNORED) {
                        // The folder went away: nothing tells any more but the timer.
                        closeIfOpen(inotify_);
                        watchesFolder_ = false;
                        break;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                if (inotify_ < 0) break;
            }
        }
        if (processAt >= 0 && fds[processAt].revents) again = true;
        if (again) look();
    }
}

} // namespace vellumo
