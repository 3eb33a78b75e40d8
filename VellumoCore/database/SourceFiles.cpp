#include "database/SourceFiles.h"

#include "database/Connection.h"
#include "foundation/FileSystem.h"

namespace vellumo::SourceFiles {

std::optional<FileStamp> fileStamp(const std::filesystem::path& file)
{
    auto attributes = FileSystem::current().attributes(file);
    if (!attributes)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(attributes->size), attributes->modificationTime};
}

bool isUnchanged(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                 Connection& connection) noexcept
{
    auto stamp = fileStamp(folder / name);
    StoredStamps stored;
    try {
        auto rows = connection.query("SELECT size, mtime FROM source_files WHERE meeting_id = ? AND name = ?", {id, name});
        if (!rows.empty()) {
            auto size = rows.front().int64("size");
            auto mtime = rows.front().real("mtime");
            stored.emplace(name, size && mtime ? std::optional(FileStamp{*size, *mtime}) : std::nullopt);
        }
    } catch (...) {
        stored.clear();
    }
    return sameStamp(stored, name, stamp);
}

void noteSourceFile(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                    Connection& connection)
{
    noteStamp(name, fileStamp(folder / name), id, connection);
}

void noteStamp(const std::string& name, const std::optional<FileStamp>& stamp, const std::string& id,
               Connection& connection)
{
    if (!stamp) {
        connection.run("DELETE FROM source_files WHERE meeting_id = ? AND name = ?", {id, name});
        return;
    }
    connection.run("INSERT INTO source_files (meeting_id, name, size, mtime) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT(meeting_id, name) DO UPDATE SET size = excluded.size, mtime = excluded.mtime",
                   {id, name, stamp->size, stamp->mtime});
}

StoredStamps storedStamps(const std::string& id, Connection& connection) noexcept
{
    StoredStamps stamps;
    try {
        connection.forEach("SELECT name, size, mtime FROM source_files WHERE meeting_id = ?", {id}, [&](const Row& row) {
            auto name = row.string("name");
            auto size = row.int64("size");
            auto mtime = row.real("mtime");
            if (name)
                stamps.emplace(*name, size && mtime ? std::optional(FileStamp{*size, *mtime}) : std::nullopt);
            return true;
        });
    } catch (...) {
        stamps.clear(); // a failed read counts as no row
    }
    return stamps;
}

StoredStamps supportStamps(const std::string& prefix, Connection& connection) noexcept
{
    StoredStamps stamps;
    try {
        connection.forEach("SELECT name, size, mtime FROM support_files WHERE substr(name, 1, ?) = ?",
                           {static_cast<std::int64_t>(prefix.size()), prefix}, [&](const Row& row) {
                               auto name = row.string("name");
                               auto size = row.int64("size");
                               auto mtime = row.real("mtime");
                               if (name)
                                   stamps.emplace(*name, size && mtime ? std::optional(FileStamp{*size, *mtime})
                                                                       : std::nullopt);
                               return true;
                           });
    } catch (...) {
        stamps.clear(); // a failed read counts as no row: the files are read again
    }
    return stamps;
}

void noteSupportStamps(const std::string& prefix, const StoredStamps& stamps, Connection& connection)
{
    connection.run("DELETE FROM support_files WHERE substr(name, 1, ?) = ?",
                   {static_cast<std::int64_t>(prefix.size()), prefix});
    for (const auto& [name, stamp] : stamps)
        if (stamp)
            connection.run("INSERT INTO support_files (name, size, mtime) VALUES (?, ?, ?)", {name, stamp->size, stamp->mtime});
}

bool sameStamps(const StoredStamps& stored, const StoredStamps& current)
{
    std::size_t present = 0;
    for (const auto& [name, stamp] : current) {
        if (!stamp)
            continue; // a file that is not there is no more kept than it is read
        ++present;
        if (!sameStamp(stored, name, stamp))
            return false;
    }
    return present == stored.size();
}

bool sameStamp(const StoredStamps& stored, const std::string& name, const std::optional<FileStamp>& current)
{
    auto found = stored.find(name);
    if (found == stored.end())
        return !current;
    return current && found->second && found->second->size == current->size && found->second->mtime == current->mtime;
}

} // namespace vellumo::SourceFiles
