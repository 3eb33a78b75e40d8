#include "audio/LiveSpool.h"

#include "foundation/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo {

namespace {

// Makes `path` (and missing parents) as folders only this user can enter, and checks the
// last one really is such a folder: not a link, owned by us, closed to everyone else.
bool preparePrivateFolder(const std::filesystem::path& path)
{
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool sameFile(int fd, const std::filesystem::path& path)
{
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) {
        return false;
    }
    return open.st_nlink > 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

std::filesystem::path LiveSpool::folder() { return AppPaths::runtimeRoot() / "VellumoLive"; }

std::filesystem::path LiveSpool::pathFor(const std::filesystem::path& folder, const std::string& sessionName,
                                         const std::string& trackKey)
{
    return folder / (sessionName + "-" + trackKey + ".pcm");
}

LiveSpool::LiveSpool(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

LiveSpool::~LiveSpool()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::unique_ptr<LiveSpool> LiveSpool::create(const std::filesystem::path& path)
{
    if (!path.has_parent_path() || !preparePrivateFolder(path.parent_path())) {
        return nullptr;
    }
    // A file already at the path is a stale spool of ours (the folder is private): it is
    // replaced, but only by a file we create ourselves. The lock is taken before the file
    // counts as ours; if a clean-up removed it in between, we start again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && ::unlink(path.c_str()) == 0) {
                continue;
            }
            return nullptr;
        }
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return nullptr;
        }
        if (sameFile(fd, path)) {
            return std::unique_ptr<LiveSpool>(new LiveSpool(path, fd));
        }
        ::close(fd);
    }
    return nullptr;
}

std::int16_t LiveSpool::encode(float sample)
{
    if (std::isnan(sample)) {
        return 0;
    }
    if (sample >= 1.0f) {
        return 32767;
    }
    // Half away from zero, as std::lround, without a library call for every sample: the product
    // is exact in a double, so adding a half and truncating rounds every float the same way.
    const double scaled = static_cast<double>(std::max(sample, -1.0f)) * 32767.0;
    return static_cast<std::int16_t>(scaled >= 0 ? static_cast<int>(scaled + 0.5) : -static_cast<int>(0.5 - scaled));
}

bool LiveSpool::write(const float* samples, std::size_t count)
{
    if (fd_ < 0) {
        return false;
    }
    encoded_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(encode(samples[i]));
        encoded_[2 * i] = static_cast<unsigned char>(value & 0xff);
        encoded_[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    std::size_t done = 0;
    while (done < encoded_.size()) {
        const ssize_t n = ::pwrite(fd_, encoded_.data() + done, encoded_.size() - done,
                                   static_cast<off_t>(bytesWritten_ + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    bytesWritten_ += static_cast<std::int64_t>(done);
    return true;
}

std::optional<std::vector<float>> LiveSpool::read(std::int64_t offset, std::int64_t count) const
{
    if (count == 0) {
        return std::vector<float>{};
    }
    if (fd_ < 0 || offset < 0 || count < 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 2);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset * 2 + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = decode(static_cast<std::int16_t>(value));
    }
    return samples;
}

void LiveSpool::remove()
{
    // Only our own file: another one may have taken the name after a clean-up.
    if (fd_ >= 0 && sameFile(fd_, path_)) {
        ::unlink(path_.c_str());
    }
}

void LiveSpool::removeStaleSpools(const std::filesystem::path& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(dirFd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(dirFd);
        return;
    }
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat entryInfo {};
        if (::fstatat(dirFd, name.c_str(), &entryInfo, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entryInfo.st_mode)
            || entryInfo.st_uid != ::geteuid()) {
            continue;
        }
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // A spool that a running instance holds stays; one nobody holds is left over from a crash.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
    ::close(dirFd);
}

} // namespace vellumo
