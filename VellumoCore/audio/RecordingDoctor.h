#pragma once

#include "audio/AudioAccessProbe.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumo {

// The status of one check: ok, or a warning or failure with a message ready to show.
struct CheckStatus {
    enum class Kind { ok, warn, fail };
    Kind kind = Kind::ok;
    std::string message;

    static CheckStatus ok() { return {}; }
    static CheckStatus warn(std::string message) { return {Kind::warn, std::move(message)}; }
    static CheckStatus fail(std::string message) { return {Kind::fail, std::move(message)}; }

    bool isFailure() const { return kind == Kind::fail; }
    std::optional<std::string> failureMessage() const
    {
        return isFailure() ? std::optional(message) : std::nullopt;
    }
    bool operator==(const CheckStatus&) const = default;
};

// One check of the recording doctor, with what the user can do about it.
struct Check {
    enum class Kind { microphone, systemAudio, recordingsFolder };

    Kind kind;
    CheckStatus status;
    std::optional<std::string> remediation;

    static constexpr Kind allKinds[] = {Kind::microphone, Kind::systemAudio, Kind::recordingsFolder};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::string title(Kind kind);

    bool operator==(const Check&) const = default;
};

// Whether this computer can record right now: microphone, system audio, recordings folder.
// The checks only read the sound server's state and, for the folder, create it when missing.
struct DoctorReport {
    // Always the three checks, in the order microphone, system audio, recordings folder.
    static std::vector<Check> checks(const std::filesystem::path& recordingsFolder, AudioAccessProbe& probe);
    // True when no check failed (warnings pass).
    static bool allPassed(const std::vector<Check>& checks);

    static Check microphoneCheck(AudioAccess::Microphone access);
    static Check systemAudioCheck(AudioAccess::SystemAudio access);
    static Check recordingsFolderCheck(const std::filesystem::path& folder);
};

} // namespace vellumo
