#include "log/PipelineSessionFileTarget.h"

#include "foundation/FileSystem.h"
#include "log/PipelineFileTarget.h"
#include "log/PipelineLogFormatter.h"

namespace vellumo {

PipelineSessionFileTarget::PipelineSessionFileTarget(std::filesystem::path root, std::uint64_t maxBytes)
    : root_(std::move(root)), maxBytes_(maxBytes)
{
}

bool PipelineSessionFileTarget::isPlainFolderName(std::string_view name)
{
    return isSinglePathComponent(name);
}

std::uint64_t PipelineSessionFileTarget::sizeOnDisk(const std::filesystem::path& file) const
{
    FileSystem& fs = FileSystem::current();
    std::uint64_t size = fs.fileSize(file).value_or(0);
    // A log closed by an earlier run ends with the note but is shorter than the limit:
    // it stays closed, rather than taking more lines and a second note.
    const std::size_t noteLine = truncationNote.size() + 1;
    if (size >= noteLine && size < maxBytes_) {
        FileRead read = fs.readFile(file);
        std::string_view text = read.contents;
        const bool endsWithNoteLine = read.ok() && text.size() >= noteLine && text.back() == '\n' &&
                                      text.substr(text.size() - noteLine, truncationNote.size()) == truncationNote &&
                                      (text.size() == noteLine || text[text.size() - noteLine - 1] == '\n');
        if (endsWithNoteLine) return maxBytes_;
    }
    return size;
}

void PipelineSessionFileTarget::write(const PipelineLogRecord& record)
{
    if (!record.session) return;
    const std::string& session = *record.session;
    // The name comes with the record from anywhere in the process; it must never
    // lead the write outside the sessions folder.
    if (!isPlainFolderName(session)) return;
    FileSystem& fs = FileSystem::current();
    const std::filesystem::path folder = root_ / session;
    if (!fs.exists(folder)) return;
    const std::filesystem::path file = folder / fileName;

    auto known = written_.find(session);
    std::uint64_t current = known != written_.end() ? known->second : sizeOnDisk(file);
    if (current >= maxBytes_) return;

    std::string line = PipelineLogFormatter::line(record);
    line.push_back('\n');
    if (current + line.size() > maxBytes_) {
        std::string note(truncationNote);
        note.push_back('\n');
        if (PipelineFileTarget::append(note, file)) written_[session] = maxBytes_;
        return;
    }
    if (PipelineFileTarget::append(line, file)) written_[session] = current + line.size();
}

} // namespace vellumo
