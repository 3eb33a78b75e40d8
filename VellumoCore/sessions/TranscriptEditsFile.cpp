#include "sessions/TranscriptEditsFile.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

namespace vellumo {

namespace editoverlay {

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

bool isLink(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// The store passes over a session folder that is a link, and so do the overlay writers: writing
// through one (or through a linked overlay file) would change files outside the archive.
void refuseLinks(const std::filesystem::path& file)
{
    const auto folder = file.parent_path();
    if ((!folder.empty() && isLink(folder)) || isLink(file))
        throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels),
                                file.string() + ": a linked session folder or overlay is not written");
}

} // namespace

void write(const std::filesystem::path& file, std::string_view contents)
{
    refuseLinks(file);
    if (std::error_code ec = writeFileAtomically(file, contents)) throw std::system_error(ec, file.string());
}

void removeIfPresent(const std::filesystem::path& file)
{
    refuseLinks(file);
    std::error_code ec = FileSystem::current().removeFile(file);
    if (ec && ec != std::errc::no_such_file_or_directory) throw std::system_error(ec, file.string());
}

std::filesystem::path moveAside(const std::filesystem::path& file, const Clock& clock)
{
    refuseLinks(file);
    FileSystem& fs = FileSystem::current();
    std::string base = file.filename().string() + ".damaged-" + compactTime(clock.now());
    std::filesystem::path target = file.parent_path() / base;
    for (int counter = 2; fs.exists(target); ++counter) {
        target = file.parent_path() / fmt::format("{}-{}", base, counter);
    }
    if (std::error_code ec = fs.rename(file, target)) throw std::system_error(ec, file.string());
    // File names carry no user content, so the record is safe.
    PipelineLog::log(PipelineStage::app, PipelineSeverity::warn, file.parent_path().filename().string(),
                     PipelinePrivacy::safe,
                     fmt::format("{} was damaged and has been moved aside as {}", file.filename().string(),
                                 target.filename().string()));
    return target;
}

} // namespace editoverlay

EditOverlayError::EditOverlayError(Kind kind, std::filesystem::path location, std::error_code error)
    : std::runtime_error(kind == Kind::malformed
                             ? "The edits file is damaged: " + location.string()
                             : "The edits file cannot be read: " + location.string() + " (" + error.message() + ")"),
      kind_(kind), location_(std::move(location)), error_(error)
{
}

} // namespace vellumo
