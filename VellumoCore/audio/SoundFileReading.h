#pragma once

#include <sndfile.h>

#include <filesystem>
#include <memory>

namespace vellumo {

using SoundFileHandle = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

// Opens an audio file for reading only when it is a regular file: a FIFO, folder or
// device put in its place gives no handle, without blocking. `info` is filled on success.
SoundFileHandle openSoundFileForReading(const std::filesystem::path& path, SF_INFO& info);

} // namespace vellumo
