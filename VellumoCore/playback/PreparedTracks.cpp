/*
 * Builds the list of playable tracks in the manifest's order, probing each file before opening it
 * for its sample rate and length.
 */
#include "playback/PreparedTracks.h"

#include "audio/SoundFileReading.h"

namespace vellumo {

std::vector<PreparedTrack> preparePlayableTracks(const std::filesystem::path& sessionFolder)
{
    std::vector<PreparedTrack> tracks;
    for (const auto& manifest : MeetingAudioManifest::tracks(sessionFolder)) {
        if (!MeetingAudioProbe::isReadable(manifest.file)) continue;
        SF_INFO info{};
        auto file = openSoundFileForReading(manifest.file, info);
        // A file that opens but holds no frames is skipped too, as it has nothing to play.
        if (!file || info.samplerate <= 0 || info.frames <= 0) continue;
        tracks.push_back({{manifest.track, static_cast<double>(info.samplerate), info.frames, manifest.startOffsetSeconds},
                          manifest.file});
    }
    return tracks;
}

} // namespace vellumo
