/*
 * Reads, changes and writes the small JSON object that holds a meeting's own title and group.
 * Reading ends in readAtPath(), which sorts the result into four kinds, and load(), update() and
 * repair() act on that kind. Writing goes through encoded() and an atomic replace.
 */
#include "sessions/MeetingFile.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "log/PipelineLog.h"

namespace vellumo {

namespace {

// A member that is missing or null means none; any other non-text value is malformed.
bool decodeOptionalText(const Json& object, const char* key, std::optional<std::string>& out)
{
    // `out` is left untouched for a missing or null key, so the member stays unset. An empty
    // string is a value and is kept as one.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / MeetingFile::fileName; }

} // namespace

MeetingFile::ReadOutcome MeetingFile::readAtPath(const std::string& folderPath)
{
    std::filesystem::path path = folderPath + "/" + fileName;
    FileRead read = FileSystem::current().readFile(path);
    // Tested before ok(), so that a missing file is neither logged nor reported as unreadable.
    if (read.missing()) return ReadOutcome::absent();
    if (!read.ok()) {
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn,
                         std::filesystem::path(folderPath).filename().string(), PipelinePrivacy::safe,
                         std::string("meeting.json unreadable, left as it is: ") + read.error.message());
        return ReadOutcome::unreadable(read.error);
    }
    auto json = parseJson(read.contents);
    if (!json || !json->is_object()) return ReadOutcome::malformed();
    MeetingFile value;
    // One bad member rejects the whole file. Were it skipped instead, update() would write the
    // file back without it.
    if (!decodeOptionalText(*json, "title", value.title) || !decodeOptionalText(*json, "group_id", value.group_id))
        return ReadOutcome::malformed();
    return ReadOutcome::file(std::move(value));
}

MeetingFile::ReadOutcome MeetingFile::read(const std::filesystem::path& folder) { return readAtPath(folder.string()); }

std::optional<MeetingFile> MeetingFile::load(const std::filesystem::path& folder)
{
    auto outcome = read(folder);
    if (outcome.kind != ReadOutcome::Kind::file) return std::nullopt;
    return outcome.value;
}

std::string MeetingFile::encoded() const
{
    Json object = Json::object();
    // An unset member gets no key, which decodeOptionalText() reads back as unset; with neither
    // set the text is an empty object.
    if (title) object["title"] = *title;
    if (group_id) object["group_id"] = *group_id;
    return prettyJson(object);
}

void MeetingFile::write(const MeetingFile& value, const std::filesystem::path& folder)
{
    auto path = fileIn(folder);
    if (auto ec = writeFolderFileAtomically(folder, fileName, value.encoded()))
        throw std::system_error(ec, "can't write " + path.string());
}

void MeetingFile::update(const std::filesystem::path& folder, const std::function<void(MeetingFile&)>& change)
{
    auto outcome = read(folder);
    switch (outcome.kind) {
    // Both throws come before `change` runs, so the callback never works on a value that was not
    // read.
    case ReadOutcome::Kind::malformed: throw MeetingFileError::malformed(fileIn(folder));
    case ReadOutcome::Kind::unreadable: throw MeetingFileError::unreadable(fileIn(folder), outcome.error);
    // The first update of a meeting without a file starts from an empty value, and the write below
    // creates the file.
    case ReadOutcome::Kind::absent: outcome.value = MeetingFile{}; break;
    case ReadOutcome::Kind::file: break;
    }
    // If the callback throws, nothing has been written yet.
    change(outcome.value);
    write(outcome.value, folder);
}

void MeetingFile::repair(const std::filesystem::path& folder)
{
    // An unreadable file is excluded because its content may be intact; only text that was read
    // and found malformed is replaced.
    if (read(folder).kind == ReadOutcome::Kind::malformed) write(MeetingFile{}, folder);
}

MeetingFileError::MeetingFileError(Kind kind, std::filesystem::path location, std::error_code error,
                                   const std::string& what)
    : std::runtime_error(what), kind_(kind), location_(std::move(location)), error_(error)
{
}

MeetingFileError MeetingFileError::malformed(std::filesystem::path location)
{
    // Built before the call because `location` is moved there, and argument evaluation order is
    // not fixed.
    std::string what = "malformed " + location.string();
    return MeetingFileError(Kind::malformed, std::move(location), {}, what);
}

MeetingFileError MeetingFileError::unreadable(std::filesystem::path location, std::error_code error)
{
    std::string what = "can't read " + location.string() + ": " + error.message();
    return MeetingFileError(Kind::unreadable, std::move(location), error, what);
}

} // namespace vellumo
