#include "sessions/SessionMeta.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "sessions/TrackFiles.h"
#include "foundation/Identifier.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo {

namespace {

std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / SessionMeta::fileName; }

// The file parsed as a JSON object, or MetaError.
Json readObject(const std::filesystem::path& folder)
{
    auto path = fileIn(folder);
    FileRead read = FileSystem::current().readFile(path, FileSystem::smallFileLimit);
    if (!read.ok()) throw SessionMeta::MetaError(path);
    auto json = parseJson(read.contents);
    if (!json || !json->is_object()) throw SessionMeta::MetaError(path);
    return std::move(*json);
}

std::optional<SystemTime> dateOf(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return Iso8601::parse(it->get<std::string>());
}

void writeObject(const std::filesystem::path& folder, const Json& object)
{
    auto path = fileIn(folder);
    if (auto ec = writeFolderFileAtomically(folder, SessionMeta::fileName, prettyJson(object)))
        throw std::system_error(ec, "can't write " + path.string());
}

} // namespace

SessionMeta::MetaError::MetaError(std::filesystem::path location)
    : std::runtime_error("can't parse " + location.string()), location_(std::move(location))
{
}

void SessionMeta::write(const std::filesystem::path& folder, const std::string& id, SystemTime started,
                        SystemTime ended, long long durationSeconds, const std::vector<WrittenTrack>& tracks)
{
    write(folder, id, started, ended, durationSeconds, tracks, Json::object());
}

void SessionMeta::write(const std::filesystem::path& folder, const std::string& id, SystemTime started,
                        SystemTime ended, long long durationSeconds, const std::vector<WrittenTrack>& tracks,
                        const nlohmann::json& extraMembers)
{
    Json files = Json::object();
    Json offsets = Json::object();
    for (const auto& track : tracks) {
        if (files.contains(track.key)) throw std::invalid_argument("track key given twice: " + track.key);
        files[track.key] = track.file;
        offsets[track.key] = track.offsetMs;
    }
    Json object = Json::object();
    object["id"] = id;
    object["started"] = Iso8601::format(started);
    object["ended"] = Iso8601::format(ended);
    object["duration_seconds"] = durationSeconds;
    object["files"] = std::move(files);
    object["start_offset_ms"] = std::move(offsets);
    if (extraMembers.is_object())
        for (const auto& [key, value] : extraMembers.items())
            if (!object.contains(key)) object[key] = value;
    writeObject(folder, object);
}

SessionMeta SessionMeta::read(const std::filesystem::path& folder)
{
    Json object = readObject(folder);

    auto files = object.find("files");
    if (files == object.end() || !files->is_object()) throw MetaError(fileIn(folder));
    for (const auto& [key, value] : files->items())
        if (!value.is_string()) throw MetaError(fileIn(folder));

    // One value that is not a whole number voids every offset.
    std::map<std::string, long long> offsets;
    auto offsetsJson = object.find("start_offset_ms");
    if (offsetsJson != object.end() && offsetsJson->is_object()) {
        for (const auto& [key, value] : offsetsJson->items()) {
            auto integer = exactInteger(value);
            if (!integer) {
                offsets.clear();
                break;
            }
            offsets[key] = *integer;
        }
    }

    SessionMeta meta;
    for (const auto& track : TrackFiles::all) {
        std::string key(track.key);
        auto file = files->find(key);
        if (file == files->end()) continue;
        auto offset = offsets.find(key);
        meta.tracks.push_back(Track{key, file->get<std::string>(), std::string(track.speaker),
                                    offset == offsets.end() ? 0 : offset->second});
    }
    if (auto it = object.find("id"); it != object.end() && it->is_string()) meta.id = it->get<std::string>();
    meta.started = dateOf(object, "started");
    meta.ended = dateOf(object, "ended");
    if (auto it = object.find("duration_seconds"); it != object.end())
        meta.durationSeconds = exactInteger(*it).value_or(0);
    return meta;
}

namespace {

// The id the file holds; nothing when it has no "id" key. An id that is there but is
// no text (or empty) is damage to report, never to replace.
std::optional<std::string> idOf(const Json& object, const std::filesystem::path& path)
{
    auto it = object.find("id");
    if (it == object.end()) return std::nullopt;
    if (!it->is_string() || it->get<std::string>().empty()) throw SessionMeta::MetaError(path);
    return it->get<std::string>();
}

// An exclusive lock on the file itself, so that processes sharing the archive add at
// most one id. A writer replaces the file, so the lock is taken again until it is on
// the file the path names.
class MetaFileLock {
public:
    explicit MetaFileLock(const std::filesystem::path& path)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd_ < 0) return;
            struct stat held {}, named {};
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev && S_ISREG(held.st_mode))
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~MetaFileLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MetaFileLock(const MetaFileLock&) = delete;
    MetaFileLock& operator=(const MetaFileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

std::string SessionMeta::ensureMeetingID(const std::filesystem::path& folder)
{
    const auto path = fileIn(folder);
    if (auto id = idOf(readObject(folder), path)) return *id;

    MetaFileLock lock(path);
    // Read again under the lock: another process may have added one meanwhile.
    FileRead read = FileSystem::current().readFile(path, FileSystem::smallFileLimit);
    if (!read.ok()) throw MetaError(path);
    auto json = parseJson(read.contents);
    if (!json || !json->is_object()) throw MetaError(path);
    if (auto id = idOf(*json, path)) return *id;

    // The key is added to the text as read; every other byte stays as it was (numbers
    // beyond double precision, duplicate keys, the writer's layout).
    const std::size_t brace = read.contents.find('{');
    if (brace == std::string::npos) throw MetaError(path);
    std::string id = Identifier::make(Identifier::meeting);
    std::string text = read.contents;
    text.insert(brace + 1, "\n  \"id\": \"" + id + "\"" + (json->empty() ? "" : ","));
    if (auto ec = writeFolderFileAtomically(folder, SessionMeta::fileName, text))
        throw std::system_error(ec, "can't write " + path.string());
    return id;
}

long long SessionMeta::wholeSecondsBetween(SystemTime started, SystemTime ended)
{
    return std::chrono::duration_cast<std::chrono::seconds>(ended - started).count();
}

} // namespace vellumo
