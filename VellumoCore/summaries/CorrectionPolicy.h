#pragma once

#include <cstdint>
#include <string_view>

namespace vellumo {

// The rule by which a model's correction of a transcript line is taken: small repairs
// pass, rewrites do not.
struct CorrectionPolicy {
    static constexpr double maxEditRatio = 0.35;

    // Both texts trimmed; an empty correction is refused, an equal one accepted, and any
    // other is accepted when its edit distance over the original's length (at least 1)
    // is at most the ratio.
    static bool accepts(std::string_view text, std::string_view corrected, double maxRatio = maxEditRatio);
    // Levenshtein distance over user-perceived characters compared under canonical
    // equivalence, unit costs.
    static std::int64_t editDistance(std::string_view a, std::string_view b);
};

} // namespace vellumo
