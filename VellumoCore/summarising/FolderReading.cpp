/*
 * Gives the queues and the summariser plain answers about session folders, going through the
 * current FileSystem for existence and listing. A transcript that cannot be had becomes an
 * exception, while a root that cannot be listed becomes an empty list. Nothing is kept between
 * calls.
 */
#include "summarising/FolderReading.h"

#include "foundation/FileSystem.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace vellumo {

bool FolderReading::has(const std::filesystem::path& folder, std::string_view file)
{
    return FileSystem::current().exists(folder / file);
}

Transcript FolderReading::transcript(const std::filesystem::path& folder)
{
    Transcript::ReadOutcome outcome = Transcript::read(folder);
    // Each outcome but success ends in a throw; malformed breaks out to the one below the switch.
    switch (outcome.kind) {
    case TranscriptReadOutcome::Kind::file: return std::move(*outcome.transcript);
    case TranscriptReadOutcome::Kind::absent:
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "transcript.json");
    case TranscriptReadOutcome::Kind::unreadable: throw std::system_error(outcome.error, "transcript.json");
    case TranscriptReadOutcome::Kind::malformed: break;
    }
    throw std::runtime_error("transcript.json does not decode");
}

std::vector<std::filesystem::path> FolderReading::sessionFolders(const std::filesystem::path& root)
{
    std::vector<DirectoryEntry> entries;
    if (FileSystem::current().listDirectory(root, entries)) return {};
    // Folder names are "yyyy.MM.dd-HHmm", so name order is age order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::filesystem::path> folders;
    folders.reserve(entries.size());
    for (const auto& entry : entries) folders.push_back(root / entry.name);
    return folders;
}

std::string FolderReading::describe(const std::exception_ptr& error)
{
    // Rethrowing is the way to reach the type behind an exception_ptr; the pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace vellumo
