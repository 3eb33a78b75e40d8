#pragma once

#include <filesystem>

namespace vellumo {

// Removal of a model folder, shared by every speech model catalog.
struct ModelCache {
    ModelCache() = delete;

    // Deletes the file or folder at `location` with everything in it; nothing there is no
    // failure. Throws std::system_error when the removal fails.
    static void remove(const std::filesystem::path& location);
};

} // namespace vellumo
