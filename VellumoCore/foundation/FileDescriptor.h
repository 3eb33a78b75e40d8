#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vellumo {

// Owns one file descriptor and closes it on every path out of a scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes it now and reports the failure close(2) gives.
    std::error_code close()
    {
        const int fd = release();
        return ::close(fd) == 0 ? std::error_code{} : std::error_code{errno, std::generic_category()};
    }
    // Closes the one held, if any, and takes `fd`.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace vellumo
