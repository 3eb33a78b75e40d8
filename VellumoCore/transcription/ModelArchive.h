#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// What taking a file out of a published archive can fail with.
class ModelArchiveError : public std::runtime_error {
public:
    enum class Kind { damaged, memberMissing, memberTooLarge };

    ModelArchiveError(Kind kind, const std::string& archive, const std::string& member);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Reads one member out of a bzip2-compressed tar archive, as model publishers ship them.
// Only the named member is taken; no path from the archive is ever used on disk.
struct ModelArchive {
    ModelArchive() = delete;

    // A member larger than this is refused rather than held in memory.
    static constexpr std::uint64_t memberLimit = 64ull << 20;

    // The member's bytes. `memberPath` is compared with each entry's full path (a leading
    // "./" ignored). Throws ModelArchiveError; `archiveName` names the archive in it.
    static std::string extractMember(std::string_view compressed, std::string_view memberPath,
                                     const std::string& archiveName);

    // Takes the member out of the archive file and installs it at `destination` atomically,
    // so a failure leaves no part of it behind. Throws ModelArchiveError or std::system_error.
    static void installMember(const std::filesystem::path& archive, std::string_view memberPath,
                              const std::filesystem::path& destination);
};

} // namespace vellumo
