#include "foundation/FileSystem.h"

#include "foundation/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo {

namespace {

std::atomic<FileSystem*> g_override{nullptr};

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int fd, std::string_view contents)
{
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

FileSystem& FileSystem::real()
{
    static RealFileSystem instance;
    return instance;
}

FileSystem& FileSystem::current()
{
    FileSystem* fs = g_override.load(std::memory_order_acquire);
    return fs ? *fs : real();
}

FileSystem::Override::Override(FileSystem& replacement)
    : previous_(g_override.exchange(&replacement, std::memory_order_acq_rel))
{
}

FileSystem::Override::~Override() { g_override.store(previous_, std::memory_order_release); }

int openRegularFileForReading(const std::filesystem::path& path, std::error_code& error)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        error = lastError();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = lastError();
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return -1;
    }
    // Reads of a regular file never block; later readers expect ordinary blocking semantics.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    error.clear();
    return fd.release();
}

FileRead RealFileSystem::readFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    FileRead result;
    // Non-blocking so a FIFO put in place of a file cannot stall the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        result.error = lastError();
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = lastError();
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.error = std::make_error_code(std::errc::is_a_directory);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        return result;
    }
    result.contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = lastError();
            result.contents.clear();
            return result;
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (result.contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.error = std::make_error_code(std::errc::file_too_large);
            result.contents.clear();
            return result;
        }
        result.contents.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

std::error_code RealFileSystem::writeFileAtomically(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string templ = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    FileDescriptor fd(::mkostemp(templ.data(), O_CLOEXEC));
    if (!fd.valid()) return lastError();

    auto fail = [&](std::error_code ec) {
        ::unlink(templ.c_str());
        return ec;
    };
    if (auto ec = writeAll(fd.get(), contents)) return fail(ec);
    if (::fsync(fd.get()) != 0) return fail(lastError());
    if (auto ec = fd.close()) return fail(ec);
    if (::rename(templ.c_str(), path.c_str()) != 0) return fail(lastError());

    // Make the rename itself durable.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return {};
}

std::error_code RealFileSystem::writeFile(const std::filesystem::path& path, std::string_view contents)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return lastError();
    if (auto ec = writeAll(fd.get(), contents)) return ec;
    return fd.close();
}

std::error_code RealFileSystem::appendToFile(const std::filesystem::path& path, std::string_view contents)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) return lastError();
    if (auto ec = writeAll(fd.get(), contents)) return ec;
    return fd.close();
}

std::error_code RealFileSystem::createDirectory(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) return lastError();
    return {};
}

std::error_code RealFileSystem::createDirectories(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec;
}

std::error_code RealFileSystem::listDirectory(const std::filesystem::path& path, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return lastError();
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isLink = ::lstat((path / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        if (entry->d_type == DT_UNKNOWN || isLink) {
            struct stat st {};
            isDir = ::stat((path / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({std::move(name), isDir, isLink});
        errno = 0;
    }
    std::error_code ec = errno != 0 ? lastError() : std::error_code{};
    ::closedir(dir);
    return ec;
}

std::error_code RealFileSystem::removeFile(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0) return lastError();
    return {};
}

std::error_code RealFileSystem::removeAll(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec;
}

std::error_code RealFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
}

bool RealFileSystem::exists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool RealFileSystem::isDirectory(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> RealFileSystem::fileSize(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<double> RealFileSystem::modificationTime(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<FileSystem::Attributes> RealFileSystem::attributes(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Attributes{static_cast<std::uint64_t>(st.st_size),
                      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
}

std::optional<FileSystem::Attributes> FileSystem::attributes(const std::filesystem::path& path)
{
    auto size = fileSize(path);
    auto mtime = size ? modificationTime(path) : std::nullopt;
    if (!mtime) return std::nullopt;
    return Attributes{*size, *mtime};
}

bool isSinglePathComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace vellumo
