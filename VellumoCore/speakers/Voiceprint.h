#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The space a voice vector lives in.
enum class VoiceSpace { plda128, emb256 };

std::string_view voiceSpaceText(VoiceSpace space);
std::optional<VoiceSpace> voiceSpaceFromText(std::string_view text);

// A voice vector and the matching of one voice against known people.
struct Voiceprint {
    VoiceSpace space = VoiceSpace::plda128;
    std::vector<float> vector;

    struct Candidate;
    struct Match {
        std::string speakerID;
        float score = 0;
    };

    // The best-scoring person when its cosine similarity reaches the threshold
    // and, when others scored too, leads the second by at least the margin.
    static std::optional<Match> bestMatch(const Voiceprint& print, const std::vector<Candidate>& candidates,
                                          float threshold, float margin);
};

// One bound voice of another meeting, as a candidate for a match.
struct Voiceprint::Candidate {
    std::string speakerID;
    Voiceprint print;
};

} // namespace vellumo
