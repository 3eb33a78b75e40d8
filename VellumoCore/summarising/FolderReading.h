#pragma once

#include "sessions/Transcript.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Small readings of a session folder shared by the summariser and the review and
// summary queues.
struct FolderReading {
    // The folder's name: the session's name in activities and log records.
    static std::string name(const std::filesystem::path& folder) { return folder.filename().string(); }
    // Existence by path, as the queues test their files and markers.
    static bool has(const std::filesystem::path& folder, std::string_view file);
    // "transcript.json" decoded; a missing or unreadable file throws std::system_error,
    // one that does not decode std::runtime_error.
    static Transcript transcript(const std::filesystem::path& folder);
    // The entries directly under the sessions root, oldest folder name first; none when
    // the root cannot be listed.
    static std::vector<std::filesystem::path> sessionFolders(const std::filesystem::path& root);
    // An error's own description.
    static std::string describe(const std::exception_ptr& error);
};

} // namespace vellumo
