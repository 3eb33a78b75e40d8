#include "sessions/TranscriptEditsFile.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/Iso8601.h"

#include <fmt/format.h>

#include <system_error>

namespace vellumo::editoverlay {

namespace {

// "2025-03-04T09:15:27Z" -> "20250304T091527Z": no colons, so the name is safe everywhere.
std::string compactTime(SystemTime time)
{
    std::string iso = Iso8601::format(time);
    std::string compact;
    for (char c : iso) {
        if (c != '-' && c != ':') compact += c;
    }
    return compact;
}

} // namespace

std::filesystem::path moveAside(const std::filesystem::path& file, const Clock& clock)
{
    FileSystem& fs = FileSystem::current();
    std::string base = file.filename().string() + ".damaged-" + compactTime(clock.now());
    std::filesystem::path target = file.parent_path() / base;
    for (int counter = 2; fs.exists(target); ++counter) {
        target = file.parent_path() / fmt::format("{}-{}", base, counter);
    }
    if (std::error_code ec = fs.rename(file, target)) throw std::system_error(ec, file.string());
    return target;
}

void removeIfPresent(const std::filesystem::path& file)
{
    std::error_code ec = FileSystem::current().removeFile(file);
    if (ec && ec != std::errc::no_such_file_or_directory) throw std::system_error(ec, file.string());
}

} // namespace vellumo::editoverlay
