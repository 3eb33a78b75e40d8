#pragma once

// File handling shared by the reader's overlay files ("transcript.edits.json",
// "summary.edits.json").
#include <filesystem>
#include <optional>

namespace vellumo {

class Clock;

namespace editoverlay {

// Renames a damaged overlay to "<name>.damaged-<yyyyMMddTHHmmssZ>" beside it (with
// "-2", "-3"... when that name is taken) and returns the new location. Throws
// std::system_error when the rename fails; the file then stays where it was.
std::filesystem::path moveAside(const std::filesystem::path& file, const Clock& clock);

// Removes a file; "no such file" is not an error. Throws std::system_error.
void removeIfPresent(const std::filesystem::path& file);

} // namespace editoverlay
} // namespace vellumo
