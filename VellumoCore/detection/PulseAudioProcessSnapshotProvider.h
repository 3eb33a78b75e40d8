#pragma once

#include "detection/AudioProcessSnapshotProviding.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vellumo {

class PulseConnection;

// The processes using audio, from the sound server's clients: a playback stream is audio
// output, a record stream audio input (except one on a monitor source, which is not
// microphone use); a stream runs while it is not corked. A process is its streams'
// "application.process.id"; it is named by its Flatpak application id or else its
// binary, and its executable is read from /proc. Our own streams carry the product's
// own identifier, which classification sets aside.
class PulseAudioProcessSnapshotProvider : public AudioProcessSnapshotProviding {
public:
    struct Options {
        // The user's default server when none.
        std::optional<std::string> server;
        pid_t ownProcess = 0; // 0: this process
        std::filesystem::path procRoot = "/proc";
    };

    explicit PulseAudioProcessSnapshotProvider(Options options);
    PulseAudioProcessSnapshotProvider() : PulseAudioProcessSnapshotProvider(Options{}) {}
    ~PulseAudioProcessSnapshotProvider() override;

    // Connects on the first poll and again after the connection was lost.
    AudioProcessListing snapshot() override;

    // The [Application] name of a Flatpak sandbox's ".flatpak-info"; none when absent or unreadable.
    static std::optional<std::string> flatpakApplicationID(const std::filesystem::path& flatpakInfo);

private:
    Options options_;
    std::shared_ptr<PulseConnection> connection_;
};

} // namespace vellumo
