#include "downloads/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

namespace vellumo {

namespace {

constexpr std::size_t pieceSize = 1024 * 1024;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "opening " + path.filename().string());
    }
    ~ReadOnlyFile() { ::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads up to `size` bytes at `offset`; 0 at the end of the file.
    std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset)
    {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer, size, offset);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "reading");
        }
    }

private:
    int fd_;
};

DigestContext startDigest(DigestAlgorithm algorithm)
{
    DigestContext context(EVP_MD_CTX_new());
    const EVP_MD* method = algorithm == DigestAlgorithm::sha1 ? EVP_sha1() : EVP_sha256();
    if (!context || EVP_DigestInit_ex(context.get(), method, nullptr) != 1)
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "digest");
    return context;
}

std::string finishDigest(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xf]);
    }
    return hex;
}

} // namespace

std::string_view toString(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::sha1 ? "SHA-1" : "SHA-256";
}

bool ExpectedDigest::isWellFormed() const
{
    std::size_t length = algorithm == DigestAlgorithm::sha1 ? 40 : 64;
    return hex.size() == length
        && std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string fileDigest(const std::filesystem::path& file, DigestAlgorithm algorithm)
{
    ReadOnlyFile input(file);
    auto context = startDigest(algorithm);
    std::vector<char> buffer(pieceSize);
    std::int64_t offset = 0;
    for (;;) {
        std::size_t n = input.readAt(buffer.data(), buffer.size(), offset);
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), n);
        offset += static_cast<std::int64_t>(n);
    }
    return finishDigest(context.get());
}

GrowingFileDigest::GrowingFileDigest(std::filesystem::path file, DigestAlgorithm algorithm)
    : file_(std::move(file)), algorithm_(algorithm), thread_([this] { run(); })
{
}

GrowingFileDigest::~GrowingFileDigest()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void GrowingFileDigest::grownTo(std::int64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        available_ = bytes;
        // The reader sleeps until a whole piece is there; waking it for less costs a switch per write.
        if (bytes < wakeAt_) return;
        wakeAt_ = std::numeric_limits<std::int64_t>::max();
    }
    changed_.notify_all();
}

std::int64_t GrowingFileDigest::hashedBytes() const
{
    std::lock_guard lock(mutex_);
    return hashed_;
}

void GrowingFileDigest::restart()
{
    std::unique_lock lock(mutex_);
    ++generation_;
    available_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !reading_; });
}

std::string GrowingFileDigest::finish(std::int64_t bytes)
{
    std::unique_lock lock(mutex_);
    final_ = bytes;
    available_ = std::max(available_, bytes);
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    if (error_) throw std::system_error(*error_, std::generic_category(), "hashing " + file_.filename().string());
    return result_;
}

void GrowingFileDigest::run()
{
    std::vector<char> buffer(pieceSize);
    std::unique_lock lock(mutex_);
    std::uint64_t generation = generation_;
    std::int64_t hashed = 0;
    std::unique_ptr<ReadOnlyFile> input;
    DigestContext context;
    try {
        context = startDigest(algorithm_);
    } catch (const std::system_error&) {
        error_ = ENOMEM;
        done_ = true;
        changed_.notify_all();
        return;
    }
    for (;;) {
        changed_.wait(lock, [&] {
            if (stopping_ || generation != generation_) return true;
            if (error_) return final_.has_value();
            if (final_ || available_ - hashed >= static_cast<std::int64_t>(pieceSize)) return true;
            wakeAt_ = hashed + static_cast<std::int64_t>(pieceSize);
            return false;
        });
        if (stopping_) return;
        if (generation != generation_) {
            generation = generation_;
            hashed = 0;
            hashed_ = 0;
            error_.reset();
            input.reset();
            context = startDigest(algorithm_);
            continue;
        }
        if (error_) {
            done_ = true;
            changed_.notify_all();
            return;
        }
        if (final_ && hashed >= *final_) {
            result_ = finishDigest(context.get());
            done_ = true;
            changed_.notify_all();
            return;
        }
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(available_ - hashed, pieceSize));
        reading_ = true;
        lock.unlock();
        std::optional<int> failed;
        std::size_t n = 0;
        try {
            if (!input) input = std::make_unique<ReadOnlyFile>(file_);
            n = input->readAt(buffer.data(), want, hashed);
            if (n == 0) failed = EIO; // shorter than it should be
            else
                EVP_DigestUpdate(context.get(), buffer.data(), n);
        } catch (const std::system_error& error) {
            failed = error.code().value();
        }
        lock.lock();
        reading_ = false;
        changed_.notify_all();
        if (generation != generation_) continue; // the bytes read belong to a discarded body
        if (failed) {
            // Reported by finish() unless a fresh body starts the hashing over first.
            error_ = *failed;
            input.reset();
            continue;
        }
        hashed += static_cast<std::int64_t>(n);
        hashed_ = hashed;
    }
}

} // namespace vellumo
