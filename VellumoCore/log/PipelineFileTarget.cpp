/*
 * Writes log records as text lines to one file and moves it aside when the next line would pass
 * the size limit. The size is counted in memory rather than read from disk for each line, so every
 * successful append must add to the count and every rotation must reset it.
 */
#include "log/PipelineFileTarget.h"

#include "foundation/AppPaths.h"
#include "foundation/FileSystem.h"
#include "log/PipelineLogFormatter.h"

namespace vellumo {

std::filesystem::path PipelineFileTarget::defaultDirectory() { return AppPaths::logsFolder(); }

PipelineFileTarget::PipelineFileTarget(std::filesystem::path directory, bool includeSensitive, std::uint64_t maxBytes)
    : directory_(std::move(directory)), includeSensitive_(includeSensitive), maxBytes_(maxBytes)
{
    FileSystem& fs = FileSystem::current();
    (void)fs.createDirectories(directory_); // a failure costs the records later, not the target
    // Starting from the size on disk makes the limit cover lines from earlier runs; a missing file
    // counts as 0.
    written_ = fs.fileSize(directory_ / fileName).value_or(0);
}

// True means the data was written: both file calls return a value that tests true on failure,
// hence the negations.
bool PipelineFileTarget::append(std::string_view data, const std::filesystem::path& file)
{
    FileSystem& fs = FileSystem::current();
    if (!fs.exists(file)) return !fs.writeFileAtomically(file, data);
    return !fs.appendToFile(file, data);
}

void PipelineFileTarget::write(const PipelineLogRecord& record)
{
    if (!includeSensitive_ && record.privacy == PipelinePrivacy::sensitive) return;
    std::string line = PipelineLogFormatter::line(record);
    line.push_back('\n');
    // The check comes before the append, so a line that exactly fills the file still goes in. With
    // a limit of 100 and 80 bytes written, a 20-byte line stays and a 21-byte line rotates first.
    if (written_ + line.size() > maxBytes_) rotate();
    // A failed append leaves the count alone, since it stands for bytes that reached the file.
    if (!append(line, directory_ / fileName)) return;
    written_ += line.size();
}

// The old predecessor is removed first to free its name, and the outcome is ignored because there
// may be none yet. If the rename fails, the count stays at the real size, so a later line that is
// over the limit tries the rotation again.
void PipelineFileTarget::rotate()
{
    FileSystem& fs = FileSystem::current();
    (void)fs.removeFile(directory_ / rotatedFileName);
    if (!fs.rename(directory_ / fileName, directory_ / rotatedFileName)) {
        written_ = 0;
        return;
    }
    // The file stayed in place; the line goes there and the count follows the disk.
    if (auto size = fs.fileSize(directory_ / fileName)) written_ = *size;
}

} // namespace vellumo
