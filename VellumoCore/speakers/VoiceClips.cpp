/*
 * Narrows one person's transcript lines to the voiced ones, groups them by meeting and deals them
 * out in rounds. Lines whose length overflows or that fail the voiced test are dropped before any
 * ranking, so the scores compared are those of lines of at least 1500 ms. The clip bounds are
 * computed on demand from the same checked length and leave the stored times as they are.
 */
#include "speakers/VoiceClips.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>

namespace vellumo {

std::optional<std::int64_t> VoiceClips::Candidate::lengthMs() const
{
    std::int64_t length = 0;
    // Times come from the index, where a damaged row may hold anything.
    if (__builtin_sub_overflow(endMs, startMs, &length))
        return std::nullopt;
    return length;
}

std::int64_t VoiceClips::Candidate::clipStartMs() const
{
    auto length = lengthMs();
    if (!length || *length <= maximumMs)
        return startMs;
    // A line from 5000 to 15000 ms is 2000 too long, so it plays from 6000 to 14000.
    return startMs + (*length - maximumMs) / 2;
}

std::int64_t VoiceClips::Candidate::clipEndMs() const
{
    auto length = lengthMs();
    if (!length || *length <= maximumMs)
        return endMs;
    return clipStartMs() + maximumMs;
}

double VoiceClips::Candidate::quality() const
{
    // Only the upper end is capped; a shorter line than the minimum would score negative here. A
    // 2250 ms line of unknown confidence gets 0.5 + 0.5 = 1.0.
    double lengthPart = std::min(1.0, static_cast<double>(lengthMs().value_or(0) - minimumMs) / 1500.0);
    return lengthPart + minConfidence.value_or(0.5);
}

std::size_t VoiceClips::wordCount(std::string_view text)
{
    std::size_t count = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT works with 32-bit signed offsets, so words past INT32_MAX bytes are not counted.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Ill-formed UTF-8 yields a negative c, which counts as part of a word.
        if (c >= 0 && u_isUWhiteSpace(c))
            inWord = false;
        else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

bool VoiceClips::isVoiced(std::int64_t lengthMs, std::string_view text)
{
    return lengthMs >= minimumMs && wordCount(text) >= minimumWords;
}

std::vector<VoiceClips::Candidate> VoiceClips::choose(std::vector<Candidate> candidates)
{
    std::map<std::string, std::vector<Candidate>> byMeeting;
    for (Candidate& candidate : candidates) {
        auto length = candidate.lengthMs();
        if (length && isVoiced(*length, candidate.text))
            byMeeting[candidate.meetingID].push_back(std::move(candidate));
    }

    struct Meeting {
        std::string id;
        std::vector<Candidate> lines; // best first
    };
    std::vector<Meeting> meetings;
    for (auto& [id, lines] : byMeeting) {
        std::stable_sort(lines.begin(), lines.end(), [](const Candidate& a, const Candidate& b) {
            double qa = a.quality(), qb = b.quality();
            return qa != qb ? qa > qb : a.ordinal < b.ordinal;
        });
        meetings.push_back({id, std::move(lines)});
    }
    // The map gave them in ascending id order, which breaks ties between equal best lines.
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) {
        // front() is valid because a meeting enters the map only together with a line.
        return a.lines.front().quality() > b.lines.front().quality();
    });

    std::vector<Candidate> taken;
    // With three lines in meeting A and one in B, A ranking first, the order is A1, B1, A2, A3.
    for (std::size_t round = 0; taken.size() < limit; ++round) {
        bool tookAny = false;
        for (Meeting& meeting : meetings) {
            if (round >= meeting.lines.size())
                continue;
            taken.push_back(std::move(meeting.lines[round]));
            tookAny = true;
            if (taken.size() == limit)
                break;
        }
        // Without this the loop would not end when fewer than limit lines exist.
        if (!tookAny)
            break;
    }
    return taken;
}

} // namespace vellumo
