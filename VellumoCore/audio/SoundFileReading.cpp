#include "audio/SoundFileReading.h"

#include "foundation/FileSystem.h"

namespace vellumo {

SoundFileHandle openSoundFileForReading(const std::filesystem::path& path, SF_INFO& info)
{
    info = SF_INFO{};
    std::error_code error;
    const int fd = openRegularFileForReading(path, error);
    if (fd < 0) return SoundFileHandle(nullptr, &sf_close);
    // libsndfile closes the descriptor with the handle, or at once when it refuses the file.
    return SoundFileHandle(sf_open_fd(fd, SFM_READ, &info, SF_TRUE), &sf_close);
}

} // namespace vellumo
