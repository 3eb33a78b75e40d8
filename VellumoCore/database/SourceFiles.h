#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vellumo {

class Connection;

// The index's record of the files its rows were made from ("source_files"):
// each file's size and modification time when it was last read, so a file
// whose stamp did not change need not be read again.
namespace SourceFiles {

struct FileStamp {
    std::int64_t size = 0;
    double mtime = 0; // seconds since 1970, with fraction
};

// The stamps the last ingest recorded for a meeting, by file name; an entry
// without a value is a row whose columns are not a size and a time.
using StoredStamps = std::map<std::string, std::optional<FileStamp>, std::less<>>;

std::optional<FileStamp> fileStamp(const std::filesystem::path& file);
// Every stamp of a meeting; a failed read counts as no row.
StoredStamps storedStamps(const std::string& id, Connection& connection) noexcept;
bool sameStamp(const StoredStamps& stored, const std::string& name, const std::optional<FileStamp>& current);
bool isUnchanged(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                 Connection& connection) noexcept;
// Records a stamp taken earlier, or forgets it when the file was not there.
void noteStamp(const std::string& name, const std::optional<FileStamp>& stamp, const std::string& id,
               Connection& connection);
// Records the file's current stamp, or forgets it when the file is gone.
void noteSourceFile(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                    Connection& connection);

// The support folder's files the index was last made from ("support_files"), by their
// path below that folder; only the names starting with `prefix`.
StoredStamps supportStamps(const std::string& prefix, Connection& connection) noexcept;
// Replaces the stamps of the names starting with `prefix` by `stamps` (each name must start with it).
void noteSupportStamps(const std::string& prefix, const StoredStamps& stamps, Connection& connection);
// Whether the stamps kept name the files there now (those with a stamp) with the same stamps.
bool sameStamps(const StoredStamps& stored, const StoredStamps& current);

} // namespace SourceFiles

} // namespace vellumo
