/*
 * Describes a session's microphone and system tracks and works out how to play them together. The
 * manifest pairs each track's file with its start offset from the session's metadata, and the
 * probe tells whether a file decodes to its end. The schedules place tracks on one shared
 * timeline, giving each a first frame, a frame count and a delay. The availability turns the set
 * of playable tracks into a state and a message for the user.
 */
#include "audio/MeetingTracks.h"

#include "audio/SoundFileReading.h"

#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "foundation/SessionFiles.h"
#include "sessions/TrackFiles.h"

#include "Strings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace vellumo {

std::string_view MeetingTracks::fileName(MeetingTrack track)
{
    return track == MeetingTrack::microphone ? TrackFiles::mic.fileName : TrackFiles::system.fileName;
}

std::string_view MeetingTracks::metaKey(MeetingTrack track)
{
    return track == MeetingTrack::microphone ? TrackFiles::mic.key : TrackFiles::system.key;
}

std::string MeetingTracks::encode(MeetingTrack track)
{
    return track == MeetingTrack::microphone ? R"({"microphone":{}})" : R"({"system":{}})";
}

// Reads back what encode() writes and throws std::invalid_argument for anything else. The inner
// object must be there, but its contents are not looked at.
MeetingTrack MeetingTracks::decode(std::string_view json)
{
    const auto value = parseJson(json);
    if (!value || !value->is_object()) throw std::invalid_argument("Expected to decode a keyed object.");
    if (value->size() != 1) throw std::invalid_argument("Invalid number of keys found, expected one.");
    const auto entry = value->begin();
    const std::string key = entry.key();
    if (!entry.value().is_object()) throw std::invalid_argument("Expected an empty object for the track.");
    if (key == "microphone") return MeetingTrack::microphone;
    if (key == "system") return MeetingTrack::system;
    throw std::invalid_argument("Unknown track key.");
}

// Returns an entry for each track, whether or not its file exists. Missing or malformed metadata
// is no error; the offsets are then 0.
std::vector<MeetingTrackManifest> MeetingAudioManifest::tracks(const std::filesystem::path& sessionFolder)
{
    std::map<std::string, long long> offsets;
    const auto read = readFile(sessionFolder / SessionFiles::meta);
    if (!read.error) {
        const auto meta = parseJson(read.contents);
        if (meta && meta->is_object()) {
            const auto found = meta->find("start_offset_ms");
            if (found != meta->end() && found->is_object()) {
                // Collected apart and taken over only when complete: a single value that is no
                // exact integer drops all offsets, so one track is never shifted while the other's
                // offset is lost.
                std::map<std::string, long long> candidate;
                bool wellFormed = true;
                for (const auto& [key, value] : found->items()) {
                    const auto integer = exactInteger(value);
                    if (!integer) {
                        wellFormed = false;
                        break;
                    }
                    candidate[key] = *integer;
                }
                if (wellFormed) offsets = std::move(candidate);
            }
        }
    }
    std::vector<MeetingTrackManifest> result;
    for (MeetingTrack track : MeetingTracks::all) {
        const auto found = offsets.find(std::string(MeetingTracks::metaKey(track)));
        const double offset = found == offsets.end() ? 0.0 : static_cast<double>(found->second) / 1000.0;
        result.push_back({track, sessionFolder / MeetingTracks::fileName(track), offset});
    }
    return result;
}

// Decodes the whole file, since a header can announce more frames than can be read. A short read
// or a decoder error before the announced end makes the track unreadable.
bool MeetingAudioProbe::isReadable(const std::filesystem::path& trackFile)
{
    SF_INFO info{};
    const SoundFileHandle file = openSoundFileForReading(trackFile, info);
    if (!file || info.frames < 1 || info.channels < 1) return false;
    constexpr sf_count_t capacity = 16384;
    std::vector<float> buffer(static_cast<std::size_t>(capacity * info.channels));
    sf_count_t total = 0;
    while (total < info.frames) {
        const sf_count_t wanted = std::min(capacity, info.frames - total);
        const sf_count_t got = sf_readf_float(file.get(), buffer.data(), wanted);
        if (got <= 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) return false;
        total += got;
    }
    return total == info.frames;
}

std::vector<MeetingTrackSchedule> MeetingPlaybackMath::schedules(const std::vector<MeetingTrackTiming>& timings,
                                                                 double position)
{
    if (timings.empty()) return {};
    // Starts below any real end, because a track with a negative offset may end before zero:
    // offset -5 s with 3 s of audio ends at -2 s.
    double length = -std::numeric_limits<double>::infinity();
    for (const auto& t : timings) {
        length = std::max(length, t.startOffsetSeconds + static_cast<double>(t.frameCount) / t.sampleRate);
    }
    double p = position;
    // The negated test also sends a NaN position to the start.
    if (!(p >= 0)) {
        p = 0;
    } else if (length < 0) {
        p = 0;
    } else {
        p = std::min(p, length);
    }
    std::vector<MeetingTrackSchedule> result;
    for (const auto& t : timings) {
        if (!(t.sampleRate > 0)) continue;
        // Time into this track; negative while the track has yet to begin.
        const double d = p - t.startOffsetSeconds;
        if (!(d < static_cast<double>(t.frameCount) / t.sampleRate)) continue;
        const auto startFrame = static_cast<std::int64_t>(std::trunc(t.sampleRate * std::max(d, 0.0)));
        const std::int64_t remaining = t.frameCount - startFrame;
        // Drops an empty track whose start is still ahead, which passes the test above.
        if (remaining < 1) continue;
        // Capped at what 32 bits hold, about 24.8 hours at 48,000 Hz.
        const auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, 4294967295LL));
        // For a track at 48,000 Hz with offset 1.5 s, position 1.0 gives frame 0 after a delay of
        // 0.5 s; position 2.0 gives frame 24,000 with no delay.
        result.push_back({t.track, startFrame, frames, d <= 0 ? -d : 0.0});
    }
    return result;
}

// A negative duration counts as 0, so the upper limit never falls below the lower one.
double MeetingPlaybackMath::clampedPosition(double position, double duration)
{
    return std::min(std::max(position, 0.0), std::max(duration, 0.0));
}

// Going back 15 s from position 5 lands on 0, not on -10.
double MeetingPlaybackMath::seekTarget(double position, double delta, double duration)
{
    return clampedPosition(position + delta, duration);
}

// With exactly one playable track, the result names the other one, the track that is missing.
MeetingAudioAvailability MeetingAudioAvailability::from(const std::set<MeetingTrack>& playable)
{
    if (playable.size() >= 2) return {Kind::ready, std::nullopt};
    if (playable.empty()) return {Kind::unavailable, std::nullopt};
    const MeetingTrack other =
        *playable.begin() == MeetingTrack::microphone ? MeetingTrack::system : MeetingTrack::microphone;
    return {Kind::oneMissing, other};
}

// The argument is the missing track, but the text names the one that can still be played.
std::string MeetingAudioAvailability::missingTrackMessage(MeetingTrack missing)
{
    if (missing == MeetingTrack::system) {
        return Strings::localized("meeting.audio.systemMissing", "Only the microphone audio track can be played.");
    }
    return Strings::localized("meeting.audio.microphoneMissing", "Only the system audio track can be played.");
}

std::optional<std::string> MeetingAudioAvailability::message() const
{
    switch (kind) {
    case Kind::unloaded:
    case Kind::ready: return std::nullopt;
    case Kind::unavailable: return Strings::localized("meeting.audio.bothMissing", "Both audio tracks are missing.");
    case Kind::oneMissing: return missingTrackMessage(missing.value_or(MeetingTrack::system));
    }
    return std::nullopt;
}

} // namespace vellumo
