#pragma once

#include "foundation/SessionFiles.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vellumo {

// The user's own title and group of one meeting: "meeting.json" in its folder.
struct MeetingFile {
    static constexpr const char* fileName = SessionFiles::meeting.data();

    std::optional<std::string> title;
    std::optional<std::string> group_id;

    bool operator==(const MeetingFile&) const = default;

    // What reading found (defined below).
    struct ReadOutcome;

    // Reads folderPath + "/meeting.json". Never fails; an unreadable file is also logged.
    static ReadOutcome readAtPath(const std::string& folderPath);
    static ReadOutcome read(const std::filesystem::path& folder);
    // The value, or none when the file is absent, malformed or unreadable.
    static std::optional<MeetingFile> load(const std::filesystem::path& folder);

    // Writes the value atomically (only members with a value, keys sorted).
    // Throws std::system_error; on failure the previous file stays as it was.
    static void write(const MeetingFile& value, const std::filesystem::path& folder);
    void write(const std::filesystem::path& folder) const { write(*this, folder); }

    // Reads, applies the change, writes. A malformed or unreadable file is never
    // overwritten: MeetingFileError is thrown and the file is left alone.
    static void update(const std::filesystem::path& folder, const std::function<void(MeetingFile&)>& change);

    // Replaces a malformed file with an empty object; a readable, missing or unreadable
    // file is left alone. Throws std::system_error when the write fails.
    static void repair(const std::filesystem::path& folder);

    // The JSON text the writer produces.
    std::string encoded() const;
};

// What reading found. Only "no such file" is `absent`; any other read failure is
// `unreadable` (with its error), so that nothing replaces a file we could not read.
struct MeetingFile::ReadOutcome {
    enum class Kind { file, absent, malformed, unreadable };
    Kind kind = Kind::absent;
    MeetingFile value;     // for `file`
    std::error_code error; // for `unreadable`

    static ReadOutcome file(MeetingFile value) { return {Kind::file, std::move(value), {}}; }
    static ReadOutcome absent() { return {Kind::absent, {}, {}}; }
    static ReadOutcome malformed() { return {Kind::malformed, {}, {}}; }
    static ReadOutcome unreadable(std::error_code error) { return {Kind::unreadable, {}, error}; }

    bool operator==(const ReadOutcome& other) const
    {
        return kind == other.kind && (kind != Kind::file || value == other.value) &&
               (kind != Kind::unreadable || error == other.error);
    }
};

// Why an update of "meeting.json" refused to touch it.
class MeetingFileError : public std::runtime_error {
public:
    enum class Kind { malformed, unreadable };

    static MeetingFileError malformed(std::filesystem::path location);
    static MeetingFileError unreadable(std::filesystem::path location, std::error_code error);

    Kind kind() const { return kind_; }
    const std::filesystem::path& location() const { return location_; }
    std::error_code error() const { return error_; }

    bool operator==(const MeetingFileError& other) const
    {
        return kind_ == other.kind_ && location_ == other.location_;
    }

private:
    MeetingFileError(Kind kind, std::filesystem::path location, std::error_code error, const std::string& what);

    Kind kind_;
    std::filesystem::path location_;
    std::error_code error_;
};

} // namespace vellumo
