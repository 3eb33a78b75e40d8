#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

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

// Reads a file in 4 MiB pieces and returns its digest as lower-case hex; throws
// std::system_error when the file cannot be read.
std::string fileDigest(const std::filesystem::path& file, DigestAlgorithm algorithm);

// One digest being computed (OpenSSL EVP, which picks the processor's SHA instructions).
class RunningDigest {
public:
    // Throws std::system_error when OpenSSL cannot start it.
    explicit RunningDigest(DigestAlgorithm algorithm);
    ~RunningDigest();
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    void update(const char* data, std::size_t size);
    // The digest of everything given, as lower-case hex; nothing may be added afterwards.
    std::string finish();

private:
    evp_md_ctx_st* context_;
};

// Reads up to `size` bytes at `offset` of an open file; 0 at its end. Throws std::system_error.
std::size_t readFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset);

} // namespace vellumo
