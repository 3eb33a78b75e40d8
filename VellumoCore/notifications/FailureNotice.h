#pragma once

#include "foundation/SessionFiles.h"

#include <filesystem>
#include <functional>

namespace vellumo {

// Announcing a transcription failure once per failure, remembered by the empty
// marker "transcribe.notified" in the session folder.
struct FailureNotice {
    enum class Outcome { announce, silent };

    static constexpr const char* markerName = SessionFiles::transcribeNotified.data();

    static std::filesystem::path markerURL(const std::filesystem::path& sessionFolder);
    static bool isMarked(const std::filesystem::path& sessionFolder);
    // Write errors are ignored: the announcement is then simply not remembered.
    static void mark(const std::filesystem::path& sessionFolder);
    // Any error, a missing marker included, is ignored.
    static void clearMarker(const std::filesystem::path& sessionFolder);

    static Outcome outcome(bool cancelled, bool alreadyAnnounced, bool failureMarked);

    // The failure path after "transcribe.failed" was written: reads both markers,
    // and on `announce` calls post and then marks the folder. `cancelled` is true only
    // for a cancelled job that was not stopped by the stall watchdog.
    static Outcome announce(const std::filesystem::path& sessionFolder, bool cancelled, const std::function<void()>& post);
};

} // namespace vellumo
