/*
 * Numbers the raw ids of a diarizer by first appearance and uses that numbering for both turns and
 * voiceprints, so a label means the same speaker in both as long as both calls get the same turns
 * and base. The labelled turns then feed two independent steps: finding the times where the
 * speaker changes, and choosing a speaker for each transcript segment. Nothing is kept between
 * calls.
 */
#include "speakers/SpeakerAttribution.h"

#include <algorithm>

namespace vellumo {

namespace {

void sortByStart(std::vector<SpeakerTurn>& turns)
{
    std::stable_sort(turns.begin(), turns.end(), [](const SpeakerTurn& a, const SpeakerTurn& b) { return a.start < b.start; });
}

} // namespace

std::map<std::string, int> SpeakerAttribution::numbering(const std::vector<RawSpeakerTurn>& turns)
{
    std::map<std::string, int> numbers;
    // The size is read before the insertion, so ids b, a, b give b=1 and a=2; the second b inserts
    // nothing.
    for (const RawSpeakerTurn& turn : turns)
        numbers.try_emplace(turn.id, static_cast<int>(numbers.size()) + 1);
    return numbers;
}

std::vector<SpeakerTurn> SpeakerAttribution::labelTurns(const std::vector<RawSpeakerTurn>& turns, const std::string& base)
{
    auto numbers = numbering(turns);
    std::vector<SpeakerTurn> labelled;
    labelled.reserve(turns.size());
    for (const RawSpeakerTurn& turn : turns) {
        // The lookup cannot fail, because the numbering was built from these same turns.
        std::string label = numbers.size() > 1 ? base + "-" + std::to_string(numbers.at(turn.id)) : base;
        labelled.push_back({std::move(label), turn.start, turn.end});
    }
    return labelled;
}

std::map<std::string, Voiceprint> SpeakerAttribution::labelPrints(const std::map<std::string, Voiceprint>& prints,
                                                                  const std::vector<RawSpeakerTurn>& turns,
                                                                  const std::string& base)
{
    auto numbers = numbering(turns);
    std::map<std::string, Voiceprint> labelled;
    for (const auto& [id, print] : prints) {
        auto number = numbers.find(id);
        if (number == numbers.end())
            continue;
        // The count covers ids with turns, not prints: two prints of which one has turns leave a
        // single speaker, who gets the plain base label.
        labelled[numbers.size() > 1 ? base + "-" + std::to_string(number->second) : base] = print;
    }
    return labelled;
}

std::vector<double> SpeakerAttribution::changePoints(std::vector<SpeakerTurn> turns)
{
    sortByStart(turns);
    std::vector<double> points;
    // Drops a start at 0 and a time equal to the last one taken.
    auto take = [&points](double time) {
        if (time > 0 && (points.empty() || points.back() != time))
            points.push_back(time);
    };
    // Turns them-1 at 0, them-1 at 5 and them-2 at 8 give only 8.
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (i == 0 || turns[i].label != turns[i - 1].label)
            take(turns[i].start);
    return points;
}

std::vector<SpeakerSegment> SpeakerAttribution::attribute(const std::vector<TranscriptSegment>& segments,
                                                          std::vector<SpeakerTurn> turns, const std::string& defaultLabel)
{
    std::vector<SpeakerSegment> labelled;
    labelled.reserve(segments.size());
    sortByStart(turns);
    std::size_t cursor = 0;
    for (const TranscriptSegment& segment : segments) {
        // Turns skipped here end before any later segment too, which holds only while segments
        // come in ascending start order.
        while (cursor < turns.size() && turns[cursor].end <= segment.start)
            ++cursor;
        const SpeakerTurn* best = nullptr;
        double bestOverlap = 0;
        // For a segment from 10 to 14, turns 8-11 and 11-15 overlap by 1 and 3, so the second
        // wins. A turn that ended earlier gives a negative overlap and never does.
        for (std::size_t i = cursor; i < turns.size() && turns[i].start < segment.end; ++i) {
            double overlap = std::min(turns[i].end, segment.end) - std::max(turns[i].start, segment.start);
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = &turns[i];
            }
        }
        labelled.push_back({best ? best->label : defaultLabel, segment});
    }
    return labelled;
}

} // namespace vellumo
