#include "notifications/FailureNotice.h"

#include "foundation/FileSystem.h"
#include "foundation/SessionFiles.h"

namespace vellumo {

std::filesystem::path FailureNotice::markerURL(const std::filesystem::path& sessionFolder) { return sessionFolder / markerName; }

bool FailureNotice::isMarked(const std::filesystem::path& sessionFolder)
{
    return FileSystem::current().exists(markerURL(sessionFolder));
}

void FailureNotice::mark(const std::filesystem::path& sessionFolder)
{
    (void)FileSystem::current().writeFile(markerURL(sessionFolder), {});
}

void FailureNotice::clearMarker(const std::filesystem::path& sessionFolder)
{
    (void)FileSystem::current().removeFile(markerURL(sessionFolder));
}

FailureNotice::Outcome FailureNotice::outcome(bool cancelled, bool alreadyAnnounced, bool failureMarked)
{
    if (cancelled || (alreadyAnnounced && failureMarked)) return Outcome::silent;
    return Outcome::announce;
}

FailureNotice::Outcome FailureNotice::announce(const std::filesystem::path& sessionFolder, bool cancelled,
                                              const std::function<void()>& post)
{
    const bool failureMarked = FileSystem::current().exists(sessionFolder / SessionFiles::transcribeFailed);
    Outcome result = outcome(cancelled, isMarked(sessionFolder), failureMarked);
    if (result == Outcome::announce) {
        post();
        mark(sessionFolder);
    }
    return result;
}

} // namespace vellumo
