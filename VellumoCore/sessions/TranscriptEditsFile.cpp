#include "sessions/TranscriptEditsFile.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "log/PipelineLog.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// The store passes over a session folder that is a link, and so do the overlay writers: the folder
// is opened without following a link, and the file is written, removed or renamed relative to it,
// so a folder swapped for a link (or a linked overlay file) is refused, never written through.
FolderDescriptor openRefusingLinks(const std::filesystem::path& file)
{
    const auto refused = [&] {
        return std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels),
                                 file.string() + ": a linked session folder or overlay is not written");
    };
    FolderDescriptor folder = FolderDescriptor::open(file.parent_path());
    if (!folder.valid()) {
        if (folder.error() == std::errc::too_many_symbolic_link_levels) throw refused();
        return folder; // the operation reports why it could not be opened
    }
    struct stat st {};
    if (::fstatat(folder.get(), file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) throw refused();
    return folder;
}

} // namespace

void write(const std::filesystem::path& file, std::string_view contents)
{
    const FolderDescriptor folder = openRefusingLinks(file);
    const std::error_code ec =
        folder.valid() ? FileSystem::current().writeFileAtomicallyIn(folder, file.filename().string(), contents) : folder.error();
    if (ec) throw std::system_error(ec, file.string());
}

void removeIfPresent(const std::filesystem::path& file)
{
    const FolderDescriptor folder = openRefusingLinks(file);
    std::error_code ec = folder.valid() ? FileSystem::current().removeFileIn(folder, file.filename().string()) : folder.error();
    if (ec && ec != std::errc::no_such_file_or_directory) throw std::system_error(ec, file.string());
}

std::filesystem::path moveAside(const std::filesystem::path& file, const Clock& clock)
{
    const FolderDescriptor folder = openRefusingLinks(file);
    FileSystem& fs = FileSystem::current();
    std::string base = file.filename().string() + ".damaged-" + compactTime(clock.now());
    std::filesystem::path target = file.parent_path() / base;
    for (int counter = 2; fs.exists(target); ++counter) {
        target = file.parent_path() / fmt::format("{}-{}", base, counter);
    }
    const std::error_code ec = folder.valid() ? fs.renameIn(folder, file.filename().string(), target.filename().string()) : folder.error();
    if (ec) throw std::system_error(ec, file.string());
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
