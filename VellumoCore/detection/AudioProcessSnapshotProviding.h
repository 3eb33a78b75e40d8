#pragma once

#include "detection/AudioProcessSnapshot.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

// One poll of the processes using audio.
struct AudioProcessListing {
    // In the order the sound server listed them.
    std::vector<AudioProcessSnapshot> processes;
    // Processes seen and identified whose running state could not be read: the poll cannot be trusted.
    long long unreadableProcessCount = 0;

    bool operator==(const AudioProcessListing&) const = default;
};

// The whole poll failed (the sound server is absent, refused us or lost us); the text
// names the cause and the sound server's error number.
class SnapshotError : public std::runtime_error {
public:
    SnapshotError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Where the detection engine's polls come from. Called once per poll on the engine's executor.
class AudioProcessSnapshotProviding {
public:
    virtual ~AudioProcessSnapshotProviding() = default;
    // Throws SnapshotError.
    virtual AudioProcessListing snapshot() = 0;
};

} // namespace vellumo
