#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vellumo {

enum class DigestAlgorithm { sha1, sha256 };

// A digest a file must have, as lower-case hexadecimal text.
struct ExpectedDigest {
    DigestAlgorithm algorithm = DigestAlgorithm::sha256;
    std::string hex;

    // The right length for the algorithm and nothing but lower-case hex digits; a digest
    // that is not well formed never verifies anything.
    bool isWellFormed() const;
    bool operator==(const ExpectedDigest&) const = default;
};

std::string_view toString(DigestAlgorithm algorithm);

// Reads a file in 1 MiB pieces and returns its digest as lower-case hex; throws
// std::system_error when the file cannot be read.
std::string fileDigest(const std::filesystem::path& file, DigestAlgorithm algorithm);

// Hashes a file while a download is still writing it: a thread of its own reads the
// bytes already written, 1 MiB at a time, so the digest is ready soon after the last
// byte lands instead of costing a second pass over gigabytes.
class GrowingFileDigest {
public:
    GrowingFileDigest(std::filesystem::path file, DigestAlgorithm algorithm);
    ~GrowingFileDigest();
    GrowingFileDigest(const GrowingFileDigest&) = delete;
    GrowingFileDigest& operator=(const GrowingFileDigest&) = delete;

    // The file now holds this many bytes.
    void grownTo(std::int64_t bytes);
    // How many bytes from the start have gone through the digest so far.
    std::int64_t hashedBytes() const;
    // The file is about to be truncated: returns once no read is under way; hashing starts over.
    void restart();
    // Reads up to `bytes` and returns the digest; throws std::system_error when the file
    // cannot be read or is shorter.
    std::string finish(std::int64_t bytes);

private:
    void run();

    std::filesystem::path file_;
    DigestAlgorithm algorithm_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t available_ = 0;
    std::int64_t hashed_ = 0;
    std::int64_t wakeAt_ = 0; // the size at which the waiting reader has a whole piece to read
    std::optional<std::int64_t> final_;
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::string result_;
    std::optional<int> error_;
    std::thread thread_;
};

} // namespace vellumo
