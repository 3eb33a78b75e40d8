#pragma once

#include <array>
#include <string_view>

namespace vellumo {

// One audio track of a session: its key in files, the index and speaker labels,
// its file in the session folder, and the speaker label its voices start as.
struct TrackFile {
    std::string_view key;
    std::string_view fileName;
    std::string_view speaker;
    int channels;
};

// The one table of track files. Tracks are Ogg Opus: a crash leaves a file that is
// readable up to its last complete page.
struct TrackFiles {
    static constexpr TrackFile mic{"mic", "mic.opus", "me", 1};
    static constexpr TrackFile system{"system", "system.opus", "them", 2};
    // Microphone first: the order of tracks everywhere.
    static constexpr std::array<TrackFile, 2> all{mic, system};

    // The track of a key, or null for any other key.
    static constexpr const TrackFile* forKey(std::string_view key)
    {
        for (const auto& track : all)
            if (track.key == key) return &track;
        return nullptr;
    }

    // "me" speaks on the microphone track; every other label on the system track.
    static constexpr std::string_view keyOfSpeakerLabel(std::string_view label)
    {
        return label == mic.speaker ? mic.key : system.key;
    }
};

} // namespace vellumo
