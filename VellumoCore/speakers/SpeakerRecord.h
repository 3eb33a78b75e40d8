#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

enum class SpeakerState { provisional, named, ignored };

std::string_view speakerStateText(SpeakerState state);
std::optional<SpeakerState> speakerStateFromText(std::string_view text);

// One person known by voice: "<id>.json" in the "Speakers" folder.
struct SpeakerRecord {
    std::string id;
    std::string name;
    std::optional<std::string> picture; // file name in the same folder
    bool isSelf = false;
    SpeakerState state = SpeakerState::named;
    std::string createdAt; // ISO 8601
    std::string updatedAt;

    bool operator==(const SpeakerRecord&) const = default;

    // The picture file in the people folder; nothing without a picture or for an unsafe name.
    std::optional<std::filesystem::path> pictureURL(const std::filesystem::path& peopleFolder) const;

    std::string encode() const;
    static std::optional<SpeakerRecord> decode(std::string_view json);
};

} // namespace vellumo
