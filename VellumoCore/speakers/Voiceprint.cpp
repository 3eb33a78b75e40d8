/*
 * Names the voice spaces, blends vectors into a unit-length print and picks the known person a
 * print belongs to. Matching scores each candidate of the same space by cosine, keeps one score
 * per person, then applies the threshold and the margin. Only matching compares spaces; averaging
 * and cosine see bare vectors, so their callers must not mix spaces.
 */
#include "speakers/Voiceprint.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vellumo {

std::string_view voiceSpaceText(VoiceSpace space)
{
    return space == VoiceSpace::plda128 ? "plda128" : "emb256";
}

std::optional<VoiceSpace> voiceSpaceFromText(std::string_view text)
{
    if (text == "plda128")
        return VoiceSpace::plda128;
    if (text == "emb256")
        return VoiceSpace::emb256;
    return std::nullopt;
}

std::optional<Voiceprint> Voiceprint::average(VoiceSpace space,
                                              const std::vector<std::pair<std::vector<float>, double>>& weighted)
{
    if (weighted.empty())
        return std::nullopt;
    std::size_t n = weighted.front().first.size();
    if (n == 0)
        return std::nullopt;
    std::vector<float> sum(n, 0.0f);
    for (const auto& [vector, weight] : weighted) {
        if (vector.size() != n)
            return std::nullopt;
        float w = static_cast<float>(weight);
        // Tested again after narrowing, since a tiny positive double can become 0 as a float. The
        // negated form also skips NaN.
        if (!(weight > 0) || !(w > 0))
            continue;
        for (std::size_t i = 0; i < n; ++i)
            sum[i] += vector[i] * w;
    }
    float squares = 0;
    for (float v : sum)
        squares += v * v;
    float norm = std::sqrt(squares);
    // The sum is zero when every weight was skipped or the vectors cancel out; overflow and NaN
    // end here too.
    if (!(squares > 0) || !std::isfinite(norm))
        return std::nullopt;
    // Dividing by the total weight is not needed, as scaling cancels it: (1,0) at weight 1 and
    // (0,1) at weight 3 sum to (1,3), giving about (0.32, 0.95).
    for (float& v : sum)
        v /= norm;
    return Voiceprint{space, std::move(sum)};
}

std::optional<float> Voiceprint::cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size())
        return std::nullopt;
    float dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    float denominator = std::sqrt(na) * std::sqrt(nb);
    if (!(denominator > 0))
        return std::nullopt;
    // Rounding can push the quotient of parallel vectors slightly past 1.
    return std::clamp(dot / denominator, -1.0f, 1.0f);
}

std::optional<Voiceprint::Match> Voiceprint::bestMatch(const Voiceprint& print, const std::vector<Candidate>& candidates,
                                                       float threshold, float margin)
{
    if (print.vector.empty())
        return std::nullopt;
    std::map<std::string, float> best; // person -> best similarity
    for (const Candidate& candidate : candidates) {
        if (candidate.print.space != print.space)
            continue;
        auto similarity = cosine(print.vector, candidate.print.vector);
        if (!similarity)
            continue;
        // One score per person keeps two prints of the same person from competing with each other
        // in the margin test.
        auto [it, inserted] = best.try_emplace(candidate.speakerID, *similarity);
        if (!inserted)
            it->second = std::max(it->second, *similarity);
    }
    if (best.empty())
        return std::nullopt;

    std::vector<std::pair<std::string, float>> ranked(best.begin(), best.end());
    // The map is ordered by id, so a stable sort keeps ties in ascending id order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto& top = ranked.front();
    if (top.second < threshold)
        return std::nullopt;
    // With a margin of 0.1, scores of 0.82 and 0.75 give no match: the lead is only 0.07.
    if (ranked.size() > 1 && top.second - ranked[1].second < margin)
        return std::nullopt;
    return Match{top.first, top.second};
}

} // namespace vellumo
