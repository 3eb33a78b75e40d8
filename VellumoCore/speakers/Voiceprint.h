#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

    bool operator==(const Voiceprint&) const = default;

    struct Candidate;
    struct Match {
        std::string speakerID;
        float score = 0;
        bool operator==(const Match&) const = default;
    };

    // The weighted mean of same-length vectors, scaled to unit length; nothing when the list is
    // empty, lengths differ, or the mean has no length.
    static std::optional<Voiceprint> average(VoiceSpace space,
                                             const std::vector<std::pair<std::vector<float>, double>>& weighted);
    // In -1...1; nothing for an empty first vector, different lengths or a zero norm.
    static std::optional<float> cosine(const std::vector<float>& a, const std::vector<float>& b);

    // The best-scoring person when its cosine similarity reaches the threshold
    // and, when others scored too, leads the second by at least the margin.
    // Scores are the same 32-bit cosines as `cosine`, so a score read back
    // as a threshold matches again.
    static std::optional<Match> bestMatch(const Voiceprint& print, const std::vector<Candidate>& candidates,
                                          float threshold, float margin);
};

// One bound voice of another meeting, as a candidate for a match.
struct Voiceprint::Candidate {
    std::string speakerID;
    Voiceprint print;
    bool operator==(const Candidate&) const = default;
};

} // namespace vellumo
