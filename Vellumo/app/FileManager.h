#pragma once

#include <filesystem>

namespace vellumo {

// The desktop's file manager over its D-Bus interface (org.freedesktop.FileManager1). Without a
// file manager on the session bus the folder opens with the desktop's handler for folders.
namespace FileManager {
// Shows `item` selected in its folder.
void reveal(const std::filesystem::path& item);
// Opens `folder` itself.
void open(const std::filesystem::path& folder);
} // namespace FileManager

} // namespace vellumo
