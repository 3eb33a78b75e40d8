/*
 * Carries speaker identity from chunk to chunk by comparing voiceprints. Each call to link first
 * matches all of the chunk's voices, then updates or adds speakers, and last relabels and shifts
 * the turns. The state in known grows with each new voice and steers later matches, so chunks give
 * results that depend on the order they are linked in.
 */
#include "speakers/LiveSpeakerLinker.h"

#include <set>

namespace vellumo {

std::optional<std::size_t> LiveSpeakerLinker::nearest(const Voiceprint* print) const
{
    if (!print || known.empty())
        return std::nullopt;
    std::optional<std::size_t> best;
    float bestSimilarity = -1;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const auto& candidate = known[i].print;
        // Only prints of the same space and length can be compared; a speaker without a print is
        // passed over and so is never matched.
        if (!candidate || candidate->space != print->space || candidate->vector.empty()
            || candidate->vector.size() != print->vector.size())
            continue;
        auto similarity = Voiceprint::cosine(print->vector, candidate->vector);
        if (!similarity || *similarity < threshold)
            continue;
        // Strictly greater, so a tie keeps the earlier speaker: with threshold 0.8, similarities
        // of 0.85, 0.91 and 0.91 give index 1.
        if (best ? *similarity > bestSimilarity : *similarity > -1) {
            best = i;
            bestSimilarity = *similarity;
        }
    }
    return best;
}

std::vector<SpeakerTurn> LiveSpeakerLinker::link(const std::vector<RawSpeakerTurn>& chunkTurns,
                                                 const std::map<std::string, Voiceprint>& prints, double offset)
{
    std::set<std::string> ids;
    for (const RawSpeakerTurn& turn : chunkTurns)
        ids.insert(turn.id);

    auto printOf = [&prints](const std::string& id) -> const Voiceprint* {
        auto found = prints.find(id);
        return found == prints.end() ? nullptr : &found->second;
    };
    // Every match is found against the speakers known before this chunk.
    std::map<std::string, std::optional<std::size_t>> matches;
    for (const std::string& id : ids)
        matches[id] = nearest(printOf(id));

    std::map<std::string, std::string> labels;
    // Ids come in the set's sorted order, which also numbers new speakers, whoever spoke first.
    // Two ids may match the same known speaker and then share its label.
    for (const std::string& id : ids) {
        double weight = 0;
        for (const RawSpeakerTurn& turn : chunkTurns)
            if (turn.id == id)
                weight += turn.end - turn.start;
        const Voiceprint* print = printOf(id);
        if (auto match = matches[id]) {
            // The indexes and this reference stay good because known only grows at its end, and
            // only in the other branch.
            Speaker& speaker = known[*match];
            if (print && speaker.print && speaker.print->space == print->space) {
                speaker.chunks.emplace_back(print->vector, weight);
                // Averaged afresh over all linked chunks, weighted by seconds spoken: turns of 2 s
                // and 1.5 s weigh 3.5. With no average, the former print stays.
                if (auto averaged = Voiceprint::average(print->space, speaker.chunks))
                    speaker.print = std::move(averaged);
            }
            labels[id] = speaker.id;
        } else {
            // The number comes from the size of known, so ids stay unique only while no speaker is
            // removed.
            Speaker speaker{"live-" + std::to_string(known.size() + 1), {}, std::nullopt};
            if (print) {
                speaker.chunks.emplace_back(print->vector, weight);
                speaker.print = *print;
            }
            labels[id] = speaker.id;
            known.push_back(std::move(speaker));
        }
    }

    std::vector<SpeakerTurn> linked;
    linked.reserve(chunkTurns.size());
    for (const RawSpeakerTurn& turn : chunkTurns)
        linked.push_back({labels.count(turn.id) ? labels[turn.id] : turn.id, turn.start + offset, turn.end + offset});
    turns.insert(turns.end(), linked.begin(), linked.end());
    return linked;
}

std::map<std::string, Voiceprint> LiveSpeakerLinker::voiceprints() const
{
    std::map<std::string, Voiceprint> prints;
    for (const Speaker& speaker : known)
        if (speaker.print)
            prints[speaker.id] = *speaker.print;
    return prints;
}

} // namespace vellumo
