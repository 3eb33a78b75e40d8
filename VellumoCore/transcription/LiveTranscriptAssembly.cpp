/*
 * Turns a snapshot of the live state into one update for listeners. The linker's turns are
 * labelled once and applied to the one track diarized live; other tracks keep their own label.
 * Each track's saved lines and draft lines are coalesced, given speakers and merged separately
 * with the track's offset, so drafts never mix with final text. Lag, voiceprints and flags are
 * then derived from the same snapshot.
 */
#include "transcription/LiveTranscriptAssembly.h"

#include "sessions/Transcript.h"
#include "sessions/TranscriptCoalescer.h"
#include "speakers/SpeakerAttribution.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

constexpr std::int64_t liveSampleRate = 16000;

std::vector<RawSpeakerTurn> linkedTurns(const LiveSpeakerLinker* linker)
{
    std::vector<RawSpeakerTurn> turns;
    if (!linker) return turns;
    for (const SpeakerTurn& turn : linker->turns) turns.push_back({turn.label, turn.start, turn.end});
    return turns;
}

std::int64_t offsetOf(const std::map<std::string, std::int64_t>& offsets, const std::string& key)
{
    auto found = offsets.find(key);
    return found == offsets.end() ? 0 : found->second;
}

} // namespace

LiveTranscriptUpdate LiveTranscriptAssembly::assemble(const State& state)
{
    const Track* speakerTrack = nullptr;
    if (state.speakerTrackKey)
        for (const Track& track : state.tracks)
            if (track.key == *state.speakerTrackKey) {
                speakerTrack = &track;
                break;
            }
    const std::vector<RawSpeakerTurn> rawTurns = linkedTurns(state.linker);
    const std::vector<SpeakerTurn> labelled =
        speakerTrack ? SpeakerAttribution::labelTurns(rawTurns, speakerTrack->speaker) : std::vector<SpeakerTurn>{};

    LiveTranscriptUpdate update;
    update.session = state.session;

    std::vector<TrackTranscript> finals;
    std::vector<TrackTranscript> drafts;
    for (const Track& track : state.tracks) {
        const bool isSpeakerTrack = state.speakerTrackKey && track.key == *state.speakerTrackKey;
        const std::vector<SpeakerTurn> turns = isSpeakerTrack ? labelled : std::vector<SpeakerTurn>{};
        std::vector<double> changes = SpeakerAttribution::changePoints(turns);
        // Saved lines lie on whole milliseconds, truncated, so the change points are cut to the
        // same grid: 12.3457 becomes 12.345.
        for (double& t : changes) t = std::floor(t * 1000) / 1000;
        const std::int64_t offset = offsetOf(state.offsetsMs, track.key);

        auto lines = TranscriptCoalescer::coalesce(track.saved.transcriptSegments(), changes);
        finals.emplace_back(offset, SpeakerAttribution::attribute(lines, turns, track.speaker));

        std::string draftLabel = track.speaker;
        if (isSpeakerTrack && !labelled.empty()) {
            // Draft audio has no turns yet, so its lines go to the speaker whose turn ends last.
            // With turns ending at 40 s and 52 s the second speaker is used; on a tie the earlier
            // entry stays.
            const SpeakerTurn* latest = &labelled.front();
            for (const SpeakerTurn& turn : labelled)
                if (turn.end > latest->end) latest = &turn;
            draftLabel = latest->label;
        }
        auto draftLines = TranscriptCoalescer::coalesce(track.draft, {});
        drafts.emplace_back(offset, SpeakerAttribution::attribute(draftLines, {}, draftLabel));
    }
    update.segments = TrackTranscript::merge(finals);
    update.drafts = TrackTranscript::merge(drafts);

    std::optional<std::int64_t> behind;
    for (const Track& track : state.tracks) {
        if (track.abandoned) continue;
        // With 1600000 samples received and 90000 ms covered, the lag is 1600000 - 1440000 =
        // 160000 samples, or 10 s. The slowest track that is not abandoned sets the figure, and a
        // negative lag is shown as 0.
        std::int64_t lag = track.receivedTotal - track.saved.coveredUntilMs * liveSampleRate / 1000;
        behind = std::max(behind.value_or(lag), lag);
    }
    update.behindSeconds = behind ? static_cast<double>(std::max<std::int64_t>(0, *behind)) / liveSampleRate : 0;

    // Being switched off takes precedence, so a pause is not reported then.
    update.pausedForPower = state.paused && !state.off;
    update.speakersProvisional = state.speakerTrackKey.has_value();
    if (state.linker && speakerTrack)
        update.prints = SpeakerAttribution::labelPrints(state.linker->voiceprints(), rawTurns, speakerTrack->speaker);
    update.drafting = state.drafting;
    update.waitingForModel = !state.halted && state.waitingForModel;
    // With no tracks at all, none_of is true and the update also says stopped.
    update.stopped = state.halted
                     || std::none_of(state.tracks.begin(), state.tracks.end(),
                                     [](const Track& track) { return !track.abandoned; });
    return update;
}

} // namespace vellumo
