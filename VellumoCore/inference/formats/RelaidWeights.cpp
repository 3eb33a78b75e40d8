#include "inference/formats/RelaidWeights.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo::inference {

namespace {

// Header: magic, format, kind, the model's identity, blob count; then per blob its offset and
// size; then the checksum of everything before it. Blobs start on page boundaries after it.
constexpr std::array<char, 8> kMagic{'V', 'L', 'M', 'R', 'E', 'L', 'A', 'Y'};
constexpr uint32_t kFormat = 1;
constexpr size_t kKindBytes = 48;
constexpr size_t kAlignment = 4096;
// No model has this many matrices; a count beyond it is damage.
constexpr uint64_t kMostBlobs = 1 << 16;

struct Header {
    std::array<char, 8> magic = kMagic;
    uint32_t format = kFormat;
    uint32_t reserved = 0;
    std::array<char, kKindBytes> kind{};
    uint64_t size = 0, modified = 0, inode = 0, device = 0;
    uint64_t blobs = 0;
};
static_assert(sizeof(Header) == 8 + 4 + 4 + kKindBytes + 5 * 8);

struct Entry {
    uint64_t offset = 0, bytes = 0;
};

uint64_t fnv1a(const void* data, size_t bytes, uint64_t hash = 0xcbf29ce484222325ULL)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

size_t aligned(size_t at) { return (at + kAlignment - 1) / kAlignment * kAlignment; }

bool kindFits(std::string_view kind) { return !kind.empty() && kind.size() < kKindBytes; }

// Writes all of `bytes` or fails.
bool writeAll(int fd, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, std::min<size_t>(bytes, size_t{1} << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<ModelFileIdentity> ModelFileIdentity::of(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    ModelFileIdentity identity;
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.modifiedNanoseconds
        = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.device = static_cast<uint64_t>(st.st_dev);
    return identity;
}

std::filesystem::path RelaidWeights::pathFor(const std::filesystem::path& model)
{
    std::filesystem::path path = model;
    path += ".relaid";
    return path;
}

std::shared_ptr<const RelaidWeights> RelaidWeights::open(const std::filesystem::path& path, const ModelFileIdentity& source,
    std::string_view kind, const std::vector<size_t>& sizes)
{
    if (!kindFits(kind))
        return nullptr;
    std::shared_ptr<const ModelBytes> bytes;
    try {
        bytes = ModelBytes::map(path);
    } catch (const ModelFileError&) {
        return nullptr;
    }
    const size_t size = bytes->size();
    Header header;
    if (size < sizeof header)
        return nullptr;
    std::memcpy(&header, bytes->data(), sizeof header);
    if (header.magic != kMagic || header.format != kFormat || header.blobs != sizes.size() || header.blobs > kMostBlobs)
        return nullptr;
    if (std::string_view(header.kind.data(), strnlen(header.kind.data(), kKindBytes)) != kind)
        return nullptr;
    if (header.size != source.size || header.modified != source.modifiedNanoseconds || header.inode != source.inode
        || header.device != source.device)
        return nullptr;
    const size_t tableEnd = sizeof header + sizes.size() * sizeof(Entry);
    if (size < tableEnd + sizeof(uint64_t))
        return nullptr;
    uint64_t checksum = 0;
    std::memcpy(&checksum, bytes->data() + tableEnd, sizeof checksum);
    if (checksum != fnv1a(bytes->data(), tableEnd))
        return nullptr;
    auto relaid = std::shared_ptr<RelaidWeights>(new RelaidWeights());
    size_t next = aligned(tableEnd + sizeof checksum);
    for (size_t i = 0; i < sizes.size(); ++i) {
        Entry entry;
        std::memcpy(&entry, bytes->data() + sizeof header + i * sizeof(Entry), sizeof entry);
        // Blobs follow one another in order, each on the first page boundary after the last.
        if (entry.offset != next || entry.bytes != sizes[i] || entry.bytes > size - std::min<size_t>(size, entry.offset))
            return nullptr;
        relaid->offsets_.push_back(static_cast<size_t>(entry.offset));
        next = aligned(static_cast<size_t>(entry.offset + entry.bytes));
    }
    // A file cut short, or one with more after its last blob, is not the file that was written.
    const size_t end = sizes.empty() ? tableEnd + sizeof checksum : static_cast<size_t>(relaid->offsets_.back() + sizes.back());
    if (size != end)
        return nullptr;
    relaid->bytes_ = std::move(bytes);
    return relaid;
}

bool RelaidWeights::Writer::write(const std::filesystem::path& path, const ModelFileIdentity& source) const
{
    if (!kindFits(kind_) || blobs_.size() > kMostBlobs)
        return false;
    Header header;
    std::memcpy(header.kind.data(), kind_.data(), kind_.size());
    header.size = source.size;
    header.modified = source.modifiedNanoseconds;
    header.inode = source.inode;
    header.device = source.device;
    header.blobs = blobs_.size();
    std::vector<uint8_t> head(sizeof header + blobs_.size() * sizeof(Entry));
    std::memcpy(head.data(), &header, sizeof header);
    size_t next = aligned(head.size() + sizeof(uint64_t));
    for (size_t i = 0; i < blobs_.size(); ++i) {
        const Entry entry{next, blobs_[i].bytes};
        std::memcpy(head.data() + sizeof header + i * sizeof(Entry), &entry, sizeof entry);
        next = aligned(next + blobs_[i].bytes);
    }
    const uint64_t checksum = fnv1a(head.data(), head.size());
    head.resize(head.size() + sizeof checksum);
    std::memcpy(head.data() + head.size() - sizeof checksum, &checksum, sizeof checksum);

    std::random_device entropy;
    std::filesystem::path temporary = path;
    temporary += ".partial-" + std::to_string(entropy());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<uint8_t> padding(kAlignment, 0);
    bool ok = writeAll(fd, head.data(), head.size());
    size_t at = head.size();
    for (const Blob& blob : blobs_) {
        if (!ok)
            break;
        ok = writeAll(fd, padding.data(), aligned(at) - at) && writeAll(fd, blob.data, blob.bytes);
        at = aligned(at) + blob.bytes;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace vellumo::inference
