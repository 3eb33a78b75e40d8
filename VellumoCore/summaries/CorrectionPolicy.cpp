#include "summaries/CorrectionPolicy.h"

#include "foundation/Text.h"
#include "sessions/TranscriptText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vellumo {

namespace {

std::vector<std::string> canonicalCharacters(std::string_view text)
{
    std::vector<std::string> characters = transcripttext::characters(text);
    for (std::string& character : characters) character = transcripttext::canonicalForm(character);
    return characters;
}

std::int64_t distance(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty()) return static_cast<std::int64_t>(b.size());
    if (b.empty()) return static_cast<std::int64_t>(a.size());
    std::vector<std::int64_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<std::int64_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::int64_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

std::int64_t CorrectionPolicy::editDistance(std::string_view a, std::string_view b)
{
    return distance(canonicalCharacters(a), canonicalCharacters(b));
}

bool CorrectionPolicy::accepts(std::string_view text, std::string_view corrected, double maxRatio)
{
    std::string original = trimmedWhitespace(text);
    std::string correction = trimmedWhitespace(corrected);
    if (correction.empty()) return false;
    if (transcripttext::canonicallyEqual(original, correction)) return true;
    std::vector<std::string> originalCharacters = canonicalCharacters(original);
    std::int64_t d = distance(originalCharacters, canonicalCharacters(correction));
    auto length = std::max<std::int64_t>(1, static_cast<std::int64_t>(originalCharacters.size()));
    return static_cast<double>(d) / static_cast<double>(length) <= maxRatio;
}

} // namespace vellumo
