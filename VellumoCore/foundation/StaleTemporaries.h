#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vellumo {

// The temporary files our atomic writes leave when the process dies between creating one and
// renaming it into place (".<name>.tmp-XXXXXX" beside the file). Nothing else ever reads them,
// so those old enough that no write can still be under way are removed.
namespace StaleTemporaries {

// Long enough for the slowest write of ours, short enough that litter does not pile up.
constexpr std::chrono::minutes defaultAge{10};

// Whether the name is one our atomic writes give a temporary file.
bool isTemporaryName(std::string_view name);

// Removes, directly in `folder` (no descent, links not followed), our temporary files last
// modified more than `age` before `now`. Returns how many went; a missing or unreadable folder,
// or a file that cannot be removed, is skipped.
std::size_t sweep(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                  std::chrono::seconds age = defaultAge);

} // namespace StaleTemporaries

} // namespace vellumo
