#include "transcription/ModelArchive.h"

#include "foundation/FileSystem.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

namespace vellumo {

namespace {

std::string archiveErrorText(ModelArchiveError::Kind kind, const std::string& archive, const std::string& member)
{
    switch (kind) {
    case ModelArchiveError::Kind::damaged:
        return archive + " is damaged and cannot be unpacked";
    case ModelArchiveError::Kind::memberMissing:
        return archive + " does not contain " + member;
    case ModelArchiveError::Kind::memberTooLarge:
        return member + " in " + archive + " is too large";
    }
    return archive;
}

// Decompresses on demand, so only the wanted member is ever held whole. Concatenated
// streams (as parallel compressors write them) are read one after another.
class Bzip2Source {
public:
    explicit Bzip2Source(std::string_view input) : input_(input) { start(); }
    ~Bzip2Source() { finish(); }
    Bzip2Source(const Bzip2Source&) = delete;
    Bzip2Source& operator=(const Bzip2Source&) = delete;

    // Exactly `count` bytes, or nothing when the data ends first. Throws on a damaged stream.
    std::optional<std::string> read(std::size_t count)
    {
        std::string out;
        out.reserve(std::min<std::size_t>(count, 1u << 20));
        std::array<char, 1 << 16> buffer{};
        while (out.size() < count) {
            if (ended_)
                return std::nullopt;
            const std::size_t want = std::min(buffer.size(), count - out.size());
            out.append(buffer.data(), produce(buffer.data(), want));
        }
        return out;
    }

    // False when the data ends first.
    bool skip(std::uint64_t count)
    {
        std::array<char, 1 << 16> buffer{};
        while (count > 0) {
            if (ended_)
                return false;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count));
            count -= produce(buffer.data(), want);
        }
        return true;
    }

    struct Damaged {};

private:

    void start()
    {
        stream_ = bz_stream{};
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
            throw std::bad_alloc();
        open_ = true;
    }

    void finish()
    {
        if (open_)
            BZ2_bzDecompressEnd(&stream_);
        open_ = false;
    }

    std::size_t produce(char* into, std::size_t want)
    {
        stream_.next_out = into;
        stream_.avail_out = static_cast<unsigned>(want);
        while (stream_.avail_out == want) {
            if (stream_.avail_in == 0) {
                if (consumed_ == input_.size()) {
                    // The input ran out inside a stream: truncated.
                    throw Damaged{};
                }
                const std::size_t chunk = std::min<std::size_t>(input_.size() - consumed_, UINT_MAX / 2);
                stream_.next_in = const_cast<char*>(input_.data() + consumed_);
                stream_.avail_in = static_cast<unsigned>(chunk);
                consumed_ += chunk;
            }
            const int status = BZ2_bzDecompress(&stream_);
            if (status == BZ_STREAM_END) {
                const std::size_t produced = want - stream_.avail_out;
                const std::size_t left = consumed_ - stream_.avail_in;
                finish();
                if (left == input_.size()) {
                    ended_ = true;
                } else {
                    consumed_ = left;
                    start();
                }
                if (produced > 0 || ended_)
                    return produced;
                stream_.next_out = into;
                stream_.avail_out = static_cast<unsigned>(want);
                continue;
            }
            if (status != BZ_OK)
                throw Damaged{};
        }
        return want - stream_.avail_out;
    }

    std::string_view input_;
    std::size_t consumed_ = 0;
    bz_stream stream_{};
    bool open_ = false;
    bool ended_ = false;
};

constexpr std::size_t tarBlock = 512;

std::string tarField(const std::string& header, std::size_t offset, std::size_t length)
{
    const char* begin = header.data() + offset;
    return std::string(begin, strnlen(begin, length));
}

// Octal digits padded with spaces or NULs; the base-256 form marks sizes beyond 8 GiB.
std::optional<std::uint64_t> tarNumber(const std::string& header, std::size_t offset, std::size_t length)
{
    std::uint64_t value = 0;
    std::size_t i = offset;
    const std::size_t end = offset + length;
    if (static_cast<unsigned char>(header[i]) & 0x80)
        return std::nullopt;
    while (i < end && header[i] == ' ')
        ++i;
    bool any = false;
    for (; i < end && header[i] >= '0' && header[i] <= '7'; ++i) {
        if (value > (UINT64_MAX >> 3))
            return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(header[i] - '0');
        any = true;
    }
    for (; i < end; ++i)
        if (header[i] != ' ' && header[i] != '\0')
            return std::nullopt;
    if (!any)
        return std::nullopt;
    return value;
}

bool tarChecksumHolds(const std::string& header)
{
    auto stored = tarNumber(header, 148, 8);
    if (!stored)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < tarBlock; ++i)
        sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

// "<length> path=<value>\n" records of an extended header.
std::optional<std::string> paxPath(const std::string& records)
{
    std::size_t at = 0;
    std::optional<std::string> path;
    while (at < records.size()) {
        const auto space = records.find(' ', at);
        if (space == std::string::npos)
            break;
        std::size_t length = 0;
        for (std::size_t i = at; i < space; ++i) {
            if (records[i] < '0' || records[i] > '9')
                return path;
            length = length * 10 + static_cast<std::size_t>(records[i] - '0');
        }
        if (length <= space - at + 1 || at + length > records.size())
            return path;
        const std::string record = records.substr(space + 1, at + length - space - 2);
        if (record.rfind("path=", 0) == 0)
            path = record.substr(5);
        at += length;
    }
    return path;
}

std::string_view withoutDotSlash(std::string_view path)
{
    while (path.substr(0, 2) == "./")
        path.remove_prefix(2);
    return path;
}

std::uint64_t paddedSize(std::uint64_t size)
{
    return (size + tarBlock - 1) / tarBlock * tarBlock;
}

} // namespace

ModelArchiveError::ModelArchiveError(Kind kind, const std::string& archive, const std::string& member)
    : std::runtime_error(archiveErrorText(kind, archive, member)), kind_(kind)
{
}

std::string ModelArchive::extractMember(std::string_view compressed, std::string_view memberPath,
                                        const std::string& archiveName)
{
    const std::string member(withoutDotSlash(memberPath));
    auto fail = [&](ModelArchiveError::Kind kind) { return ModelArchiveError(kind, archiveName, member); };
    try {
        Bzip2Source source(compressed);
        // Names carried by the entries before a file's own header (long names, extended headers).
        std::optional<std::string> nextName;
        for (;;) {
            auto header = source.read(tarBlock);
            if (!header)
                throw fail(ModelArchiveError::Kind::damaged);
            if (std::all_of(header->begin(), header->end(), [](char c) { return c == '\0'; }))
                throw fail(ModelArchiveError::Kind::memberMissing);
            if (!tarChecksumHolds(*header))
                throw fail(ModelArchiveError::Kind::damaged);
            auto size = tarNumber(*header, 124, 12);
            if (!size)
                throw fail(ModelArchiveError::Kind::damaged);
            const char type = (*header)[156];
            if (type == 'L' || type == 'x') {
                if (*size > (1u << 20))
                    throw fail(ModelArchiveError::Kind::damaged);
                auto data = source.read(static_cast<std::size_t>(paddedSize(*size)));
                if (!data)
                    throw fail(ModelArchiveError::Kind::damaged);
                data->resize(static_cast<std::size_t>(*size));
                if (type == 'L')
                    nextName = tarField(*data, 0, data->size());
                else if (auto path = paxPath(*data))
                    nextName = std::move(path);
                continue;
            }
            std::string name = tarField(*header, 0, 100);
            if (tarField(*header, 257, 5) == "ustar") {
                const std::string prefix = tarField(*header, 345, 155);
                if (!prefix.empty())
                    name = prefix + "/" + name;
            }
            if (nextName)
                name = std::move(*nextName);
            nextName.reset();
            const bool regular = type == '0' || type == '\0';
            if (regular && withoutDotSlash(name) == member) {
                if (*size > memberLimit)
                    throw fail(ModelArchiveError::Kind::memberTooLarge);
                auto data = source.read(static_cast<std::size_t>(*size));
                if (!data)
                    throw fail(ModelArchiveError::Kind::damaged);
                return std::move(*data);
            }
            if (!source.skip(paddedSize(*size)))
                throw fail(ModelArchiveError::Kind::damaged);
        }
    } catch (const Bzip2Source::Damaged&) {
        throw fail(ModelArchiveError::Kind::damaged);
    }
}

void ModelArchive::installMember(const std::filesystem::path& archive, std::string_view memberPath,
                                 const std::filesystem::path& destination)
{
    auto read = FileSystem::current().readFile(archive, FileSystem::largeFileLimit);
    if (!read.ok())
        throw std::system_error(read.error, "reading " + archive.filename().string());
    const std::string bytes = extractMember(read.contents, memberPath, archive.filename().string());
    if (auto error = FileSystem::current().writeFileAtomically(destination, bytes))
        throw std::system_error(error, "writing " + destination.filename().string());
}

} // namespace vellumo
