#pragma once

#include "foundation/Iso8601.h"
#include "foundation/SessionFiles.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

// "meta.json": the record that a recording finished. Its presence makes a folder a session.
struct SessionMeta {
    static constexpr const char* fileName = SessionFiles::meta.data();

    struct Track {
        std::string key;     // "mic" or "system"
        std::string file;    // the audio file in the folder
        std::string speaker; // "me" for the microphone, "them" for the system audio
        long long offsetMs = 0;
        bool operator==(const Track&) const = default;
    };

    // What the writer is given per track.
    struct WrittenTrack {
        std::string key;
        std::string file;
        long long offsetMs = 0;
    };

    // "meta.json" could not be read: missing, unreadable, not JSON, or no usable "files".
    class MetaError : public std::runtime_error {
    public:
        explicit MetaError(std::filesystem::path location);
        const std::filesystem::path& location() const { return location_; }
        // "can't parse " and the file's path.
        std::string description() const { return what(); }

    private:
        std::filesystem::path location_;
    };

    std::optional<std::string> id;
    std::optional<SystemTime> started;
    std::optional<SystemTime> ended;
    long long durationSeconds = 0;
    // Microphone first.
    std::vector<Track> tracks;

    bool operator==(const SessionMeta&) const = default;

    // Writes "meta.json" atomically, so a crash mid-write never leaves a torn file that
    // would count as a session. Track keys must be unique (std::invalid_argument);
    // file errors are thrown as std::system_error. Extra members never override the six
    // keys of the record.
    static void write(const std::filesystem::path& folder, const std::string& id, SystemTime started, SystemTime ended,
                      long long durationSeconds, const std::vector<WrittenTrack>& tracks);
    static void write(const std::filesystem::path& folder, const std::string& id, SystemTime started, SystemTime ended,
                      long long durationSeconds, const std::vector<WrittenTrack>& tracks,
                      const nlohmann::json& extraMembers);

    // Throws MetaError.
    static SessionMeta read(const std::filesystem::path& folder);

    // The folder's meeting identifier; when "meta.json" has no "id" key, a new "mtg"
    // identifier is added to the file's text under an exclusive lock on the file (so
    // processes sharing the archive agree on one), every other byte kept. An "id" that
    // is empty or not text is MetaError, and the file is left alone.
    // Throws MetaError when the file cannot be read or parsed (and never writes then),
    // std::system_error when the write fails (the old file stays).
    static std::string ensureMeetingID(const std::filesystem::path& folder);

    // Whole seconds from start to end, truncated toward zero.
    static long long wholeSecondsBetween(SystemTime started, SystemTime ended);
};

} // namespace vellumo
