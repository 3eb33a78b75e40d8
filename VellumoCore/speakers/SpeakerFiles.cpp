/*
 * Stores each person as one JSON file named after their id, with an optional picture file beside
 * it. The name check runs before an id or picture name is joined to the folder, so a path built
 * from one stays inside it. Reading is lenient and skips what it cannot use, writing throws, and
 * removal ignores errors. Deleting a picture also depends on the records of all other people,
 * since two records may name the same file.
 */
#include "speakers/SpeakerFiles.h"

#include "foundation/FileSystem.h"

#include <algorithm>
#include <system_error>

namespace vellumo {

std::filesystem::path SpeakerFiles::folder(const std::filesystem::path& supportFolder)
{
    return supportFolder / "Speakers";
}

bool SpeakerFiles::isValidID(std::string_view id)
{
    // The two dots are refused anywhere in the text, so "a..b" fails as well as "..".
    if (id.empty() || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos
        || id.find("..") != std::string_view::npos)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        // Where char is signed, bytes of non-ASCII UTF-8 letters are negative; without the cast
        // they would fail the test below as control characters.
        auto code = static_cast<unsigned char>(c);
        return code > 31 && code != 127;
    });
}

bool SpeakerFiles::isOwnPicture(const std::string& picture, const std::string& id,
                                const std::filesystem::path& peopleFolder)
{
    // A plain name that is no record (".json") and no hidden or temporary file...
    if (!isValidID(picture) || picture.front() == '.' || std::filesystem::path(picture).extension() == ".json")
        return false;
    // ...and that no other person names as theirs.
    for (const SpeakerRecord& other : loadAll(peopleFolder))
        if (other.id != id && other.picture == picture)
            return false;
    return true;
}

std::optional<SpeakerRecord> SpeakerFiles::load(const std::string& id, const std::filesystem::path& peopleFolder)
{
    // A bad id, an unreadable file and a file that does not decode all give the same empty result.
    if (!isValidID(id))
        return std::nullopt;
    FileRead read = readSmallFile(peopleFolder / (id + ".json"));
    if (!read.ok())
        return std::nullopt;
    return SpeakerRecord::decode(read.contents);
}

std::vector<SpeakerRecord> SpeakerFiles::loadAll(const std::filesystem::path& peopleFolder, int* unread)
{
    std::vector<DirectoryEntry> entries;
    std::vector<SpeakerRecord> records;
    if (FileSystem::current().listDirectory(peopleFolder, entries))
        return records;
    for (const auto& entry : entries) {
        if (entry.isDirectory || std::filesystem::path(entry.name).extension() != ".json")
            continue;
        FileRead read = readSmallFile(peopleFolder / entry.name);
        if (!read.ok()) {
            // A file that vanished between the listing and the read is not counted, and neither is
            // one that was read but does not decode.
            if (unread && !read.missing())
                ++*unread;
            continue;
        }
        if (auto record = SpeakerRecord::decode(read.contents))
            records.push_back(std::move(*record));
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return records;
}

void SpeakerFiles::write(const SpeakerRecord& record, const std::filesystem::path& peopleFolder)
{
    // Both names are checked before the disk is touched, so a refused record leaves no new folder
    // or file.
    if (!isValidID(record.id) || (record.picture && !isValidID(*record.picture)))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "invalid speaker file name");
    if (auto error = FileSystem::current().createDirectories(peopleFolder))
        throw std::system_error(error, "can't create " + peopleFolder.string());
    auto path = peopleFolder / (record.id + ".json");
    if (auto error = writeFileAtomically(path, record.encode()))
        throw std::system_error(error, "can't write " + path.string());
}

void SpeakerFiles::remove(const std::string& id, const std::filesystem::path& peopleFolder,
                          const std::optional<std::string>& keptPicture)
{
    if (!isValidID(id))
        return;
    // The record has to be loaded before its file is deleted, as it alone tells the picture's
    // name. With no kept picture given, the last comparison is true for every picture.
    auto record = load(id, peopleFolder);
    if (record && record->picture && isOwnPicture(*record->picture, id, peopleFolder) && record->picture != keptPicture)
        FileSystem::current().removeFile(peopleFolder / *record->picture);
    FileSystem::current().removeFile(peopleFolder / (id + ".json"));
}

} // namespace vellumo
