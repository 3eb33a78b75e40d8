#include "transcription/ModelCache.h"

#include "foundation/FileSystem.h"

#include <system_error>

namespace vellumo {

void ModelCache::remove(const std::filesystem::path& location)
{
    if (auto error = FileSystem::current().removeAll(location); error && error != std::errc::no_such_file_or_directory)
        throw std::system_error(error, "removing " + location.filename().string());
}

} // namespace vellumo
