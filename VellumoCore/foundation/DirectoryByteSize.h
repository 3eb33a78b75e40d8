#pragma once

#include <cstdint>
#include <filesystem>

namespace vellumo {

// The bytes of all regular files below the folder at any depth, hidden files and
// folders skipped; unreadable entries count nothing, an unreadable folder gives 0.
std::int64_t directoryByteSize(const std::filesystem::path& folder);

} // namespace vellumo
