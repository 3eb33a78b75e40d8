#include "foundation/StaleTemporaries.h"

#include "foundation/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vellumo::StaleTemporaries {

bool isTemporaryName(std::string_view name)
{
    // "." + a file name + ".tmp-" + the six characters mkostemp fills in.
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t suffix = 6;
    if (name.size() < 1 + 1 + marker.size() + suffix || name.front() != '.') return false;
    const auto tail = name.substr(name.size() - suffix);
    if (name.substr(name.size() - suffix - marker.size(), marker.size()) != marker) return false;
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::size_t sweep(const std::filesystem::path& folder, std::chrono::system_clock::time_point now, std::chrono::seconds age)
{
    auto& files = FileSystem::current();
    std::vector<DirectoryEntry> entries;
    if (files.listDirectory(folder, entries)) return 0;
    const double cutoff = std::chrono::duration<double>((now - age).time_since_epoch()).count();
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        // A folder or a link is never ours, whatever its name: it is left alone.
        if (entry.isDirectory || entry.isSymbolicLink || !isTemporaryName(entry.name)) continue;
        const auto path = folder / entry.name;
        const auto modified = files.modificationTime(path);
        if (!modified || *modified > cutoff) continue;
        if (!files.removeFile(path)) ++removed;
    }
    return removed;
}

} // namespace vellumo::StaleTemporaries
