#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The two tracks of a meeting, microphone first.
enum class MeetingTrack { microphone, system };

struct MeetingTracks {
    static constexpr std::array<MeetingTrack, 2> all{MeetingTrack::microphone, MeetingTrack::system};
    // The track's file in the session folder and its key in "meta.json", from the track-file table.
    static std::string_view fileName(MeetingTrack track);
    static std::string_view metaKey(MeetingTrack track);

    // The keyed JSON form: {"microphone": {}} or {"system": {}}.
    static std::string encode(MeetingTrack track);
    // Throws std::invalid_argument ("Invalid number of keys found, expected one." for an object
    // without exactly one key).
    static MeetingTrack decode(std::string_view json);
};

struct MeetingTrackManifest {
    MeetingTrack track = MeetingTrack::microphone;
    std::filesystem::path file;
    double startOffsetSeconds = 0;
    bool operator==(const MeetingTrackManifest&) const = default;
};

struct MeetingTrackTiming {
    MeetingTrack track = MeetingTrack::microphone;
    double sampleRate = 0;
    std::int64_t frameCount = 0;
    double startOffsetSeconds = 0;
    bool operator==(const MeetingTrackTiming&) const = default;
};

struct MeetingTrackSchedule {
    MeetingTrack track = MeetingTrack::microphone;
    std::int64_t startFrame = 0;   // first frame of the file to play
    std::uint32_t frameCount = 0;  // frames to play from there
    double delaySeconds = 0;       // how long after the common start this track begins
    bool operator==(const MeetingTrackSchedule&) const = default;
};

struct MeetingAudioManifest {
    // Always both tracks, microphone first, with their offsets from "meta.json" (0 when the file,
    // the offsets or a key are missing), whether or not the track files exist.
    static std::vector<MeetingTrackManifest> tracks(const std::filesystem::path& sessionFolder);
};

struct MeetingAudioProbe {
    // Whether the file opens and reads to exactly its stated length (above zero).
    static bool isReadable(const std::filesystem::path& trackFile);
};

struct MeetingPlaybackMath {
    static std::vector<MeetingTrackSchedule> schedules(const std::vector<MeetingTrackTiming>& timings, double position);
    static double clampedPosition(double position, double duration);
    static double seekTarget(double position, double delta, double duration);
};

struct MeetingAudioAvailability {
    enum class Kind { oneMissing, unloaded, ready, unavailable };
    Kind kind = Kind::unloaded;
    std::optional<MeetingTrack> missing; // for `oneMissing`

    static MeetingAudioAvailability from(const std::set<MeetingTrack>& playable);
    // What to tell the user; none while unloaded or ready.
    std::optional<std::string> message() const;
    // The text for one missing track given directly.
    static std::string missingTrackMessage(MeetingTrack missing);

    bool operator==(const MeetingAudioAvailability&) const = default;
};

} // namespace vellumo
