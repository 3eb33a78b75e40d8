#pragma once

#include "foundation/SessionFiles.h"
#include "speakers/Voiceprint.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// "speakers.json": what the diarizer found for each speaker label of a session.
struct SessionSpeakers {
    struct Entry {
        std::string track; // "mic" or "system"
        double speechSeconds = 0;
        std::optional<VoiceSpace> space;
        std::optional<std::string> vector; // Base64 of little-endian 32-bit floats
        bool operator==(const Entry&) const = default;
    };

    std::optional<std::string> diarizer;
    std::map<std::string, Entry> labels;

    static constexpr const char* fileName = SessionFiles::speakers.data();
    static std::optional<SessionSpeakers> decode(std::string_view json);
    // Pretty-printed, keys sorted; absent optionals are left out.
    std::string encode() const;
    // Writes "speakers.json" atomically; throws std::system_error.
    static void write(const std::filesystem::path& folder, const std::optional<std::string>& diarizer,
                      const std::map<std::string, Entry>& labels);
    // Nothing when the file is missing or does not decode.
    static std::optional<SessionSpeakers> read(const std::filesystem::path& folder);
    // The track a label's voice was recorded on: "mic" for the label "me", "system" for every other.
    static std::string trackForLabel(const std::string& label);
};

} // namespace vellumo
