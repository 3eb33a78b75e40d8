/*
 * Decides whether a transcript goes to the model whole or in chunks, and does the splitting. The
 * token allowance is turned into characters and compared with the size of the numbered lines. One
 * line measure serves both the decision and the chunks, so the two cannot disagree about what a
 * line costs.
 */
#include "summarising/SummaryChunking.h"

#include "sessions/TranscriptText.h"

#include <algorithm>
#include <limits>

namespace vellumo {

namespace {

// Characters of a line as the prompt shows it (speaker, ": ", text) plus its break.
std::int64_t lineSize(const IndexedSegment& line)
{
    // Speaker "Ana" with the text "Hello" costs 3 + 2 + 5 + 1 = 11.
    return SummaryChunking::characters(line.speaker) + 2 + SummaryChunking::characters(line.text) + 1;
}

} // namespace

std::int64_t SummaryChunking::characters(std::string_view text)
{
    // Plain ASCII is one character per byte, except that CR LF is one cluster.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::int64_t count = static_cast<std::int64_t>(text.size());
        // "a\r\nb" has four bytes but counts as 3.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    return static_cast<std::int64_t>(transcripttext::characters(text).size());
}

std::int64_t SummaryChunking::characterBudget(std::int64_t contextTokens, std::int64_t reservedTokens,
                                              std::int64_t ceiling)
{
    // Saturating, so no engine's numbers can overflow the arithmetic.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::int64_t spare = 0;
    // The subtraction overflows upwards only when the reserve is negative, and downwards only when
    // it is positive, so the sign of the reserve tells which end to settle on.
    if (__builtin_sub_overflow(contextTokens, reservedTokens, &spare)) spare = reservedTokens > 0 ? 0 : most;
    if (__builtin_sub_overflow(spare, std::int64_t{1000}, &spare)) spare = 0;
    spare = std::max<std::int64_t>(0, spare);
    std::int64_t budget = 0;
    // With 8192 tokens of context and 1024 reserved, 6168 are spare, which gives 18504 characters
    // before the ceiling.
    if (__builtin_mul_overflow(spare, std::int64_t{3}, &budget)) budget = most;
    return std::min(budget, ceiling);
}

std::vector<IndexedSegment> SummaryChunking::lines(const std::vector<Transcript::Segment>& segments)
{
    std::vector<IndexedSegment> result;
    result.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        result.push_back({static_cast<std::int64_t>(i), segments[i].speaker, segments[i].text});
    return result;
}

std::int64_t SummaryChunking::characterCount(const std::vector<IndexedSegment>& lines)
{
    std::int64_t total = 0;
    for (const IndexedSegment& line : lines) total += lineSize(line);
    return total;
}

std::vector<std::vector<IndexedSegment>> SummaryChunking::chunks(const std::vector<IndexedSegment>& lines,
                                                                 std::int64_t maxCharacters, std::int64_t maxSegments)
{
    std::vector<std::vector<IndexedSegment>> result;
    std::vector<IndexedSegment> current;
    std::int64_t size = 0;
    const std::int64_t segmentLimit = std::max<std::int64_t>(1, maxSegments);
    for (const IndexedSegment& line : lines) {
        std::int64_t n = lineSize(line);
        // The test for an empty chunk lets a line larger than the limit stand alone. With a limit
        // of 20, lines of 11, 8, 30 and 5 become chunks of 11 and 8, then 30, then 5.
        if (!current.empty()
            && (size + n > maxCharacters || static_cast<std::int64_t>(current.size()) >= segmentLimit)) {
            result.push_back(std::move(current));
            // A moved-from vector has no promised content, so it is cleared before reuse.
            current.clear();
            size = 0;
        }
        current.push_back(line);
        size += n;
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::optional<SummaryPlan> SummaryChunking::plan(const std::vector<Transcript::Segment>& segments,
                                                 std::int64_t contextTokens, std::int64_t reservedTokens,
                                                 const Limits& limits)
{
    if (segments.empty()) return std::nullopt;
    std::vector<IndexedSegment> numbered = lines(segments);
    // Taken without a ceiling because the single pass and the chunks each apply their own limit
    // below. A budget of 0 therefore leads to one line per chunk.
    std::int64_t budget = characterBudget(contextTokens, reservedTokens, std::numeric_limits<std::int64_t>::max());
    if (std::min(budget, limits.qualityCeiling) >= characterCount(numbered))
        return SummaryPlan{SummaryPlan::SinglePass{std::move(numbered)}};
    return SummaryPlan{SummaryPlan::Chunked{
        chunks(numbered, std::min(budget, limits.chunkBudget), limits.chunkSegmentCeiling)}};
}

} // namespace vellumo
