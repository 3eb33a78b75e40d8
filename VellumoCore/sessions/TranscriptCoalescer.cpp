#include "sessions/TranscriptCoalescer.h"

#include "sessions/TranscriptText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vellumo {

namespace {

using transcripttext::characters;
using transcripttext::isWhitespaceCharacter;

constexpr std::array<std::string_view, 7> closingMarks{"\"", "'", "\u201D", "\u2019", ")", "]", "\u00BB"};
constexpr std::array<std::string_view, 7> openingMarks{"\"", "'", "\u201C", "\u2018", "(", "[", "\u00AB"};
constexpr std::array<std::string_view, 6> sentenceEnds{"?", "!", "\u2026", "\u3002", "\uFF1F", "\uFF01"};
constexpr std::array<std::string_view, 31> abbreviations{
    "dr", "prof", "mr", "mrs", "ms", "st", "sr", "jr", "hr", "fr", "etc", "vs", "cf", "al", "ca", "approx",
    "fig", "vol", "nr", "bzw", "ggf", "evtl", "usw", "inkl", "exkl", "zzgl", "inc", "ltd", "co", "corp", "dept"};

template <std::size_t N>
bool isOneOf(const std::string& character, const std::array<std::string_view, N>& set)
{
    return std::find(set.begin(), set.end(), character) != set.end();
}

// A character is a number when its first code point has a numeric type.
bool isNumberCharacter(const std::string& character)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(character);
    if (unicode.isEmpty()) return false;
    return u_getIntPropertyValue(unicode.char32At(0), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string lowercased(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

class Run {
public:
    bool empty() const { return segments_.empty(); }
    std::size_t words() const { return words_; }
    const TranscriptSegment& last() const { return *segments_.back(); }

    void append(const TranscriptSegment& segment, std::size_t words)
    {
        segments_.push_back(&segment);
        words_ += words;
    }

    void close(std::vector<TranscriptSegment>& output)
    {
        if (segments_.empty()) return;
        if (segments_.size() == 1) {
            output.push_back(*segments_.front());
        } else {
            output.push_back(joined());
        }
        segments_.clear();
        words_ = 0;
    }

private:
    TranscriptSegment joined() const
    {
        TranscriptSegment line;
        line.start = segments_.front()->start;
        line.end = segments_.back()->end;
        double weighted = 0, weights = 0;
        bool anyConfidence = false;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const TranscriptSegment& s = *segments_[i];
            if (i > 0) line.text += ' ';
            line.text += s.text;
            if (s.confidence) {
                // Longer stretches count for more; a zero-length one still counts a little.
                double w = std::max(s.end - s.start, 0.001);
                weighted += w * static_cast<double>(*s.confidence);
                weights += w;
                anyConfidence = true;
            }
            if (s.minConfidence && (!line.minConfidence || *s.minConfidence < *line.minConfidence)) {
                line.minConfidence = s.minConfidence;
            }
        }
        if (anyConfidence) line.confidence = static_cast<float>(weighted / weights);
        return line;
    }

    std::vector<const TranscriptSegment*> segments_;
    std::size_t words_ = 0;
};

} // namespace

std::vector<TranscriptSegment> TranscriptCoalescer::coalesce(const std::vector<TranscriptSegment>& segments,
                                                             std::vector<double> boundaries)
{
    boundaries.erase(std::remove_if(boundaries.begin(), boundaries.end(), [](double b) { return !std::isfinite(b); }),
                     boundaries.end());
    std::sort(boundaries.begin(), boundaries.end());
    std::size_t cursor = 0;

    std::vector<TranscriptSegment> output;
    output.reserve(segments.size());
    Run run;
    for (const TranscriptSegment& s : segments) {
        std::size_t words = transcripttext::wordCount(s.text);
        if (cursor < boundaries.size() && s.start >= boundaries[cursor]) {
            run.close(output);
            while (cursor < boundaries.size() && boundaries[cursor] <= s.start) ++cursor;
        }
        if (!run.empty()) {
            const TranscriptSegment& p = run.last();
            bool continues = !endsSentence(p.text) && p.end <= s.start && s.start - p.end <= maxGap
                && run.words() + words <= maxWords;
            if (!continues) run.close(output);
        }
        run.append(s, words);
    }
    run.close(output);
    return output;
}

bool endsSentence(std::string_view text)
{
    std::vector<std::string> chars = characters(text);
    while (!chars.empty() && (isWhitespaceCharacter(chars.back()) || isOneOf(chars.back(), closingMarks))) {
        chars.pop_back();
    }
    if (chars.empty()) return false;
    const std::string& last = chars.back();
    if (isOneOf(last, sentenceEnds)) return true;
    if (last != ".") return false;

    // The last word, without its final "." and without opening marks in front.
    std::size_t wordStart = chars.size();
    while (wordStart > 0 && !isWhitespaceCharacter(chars[wordStart - 1])) --wordStart;
    std::vector<std::string> word(chars.begin() + static_cast<std::ptrdiff_t>(wordStart), chars.end() - 1);
    std::size_t front = 0;
    while (front < word.size() && isOneOf(word[front], openingMarks)) ++front;
    word.erase(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(front));

    if (word.empty()) return false;
    if (std::all_of(word.begin(), word.end(), [](const std::string& c) { return c == "."; })) return true;
    if (std::all_of(word.begin(), word.end(), isNumberCharacter)) return false;
    if (word.size() == 1) return false;
    std::string joined;
    for (const std::string& c : word) joined += c;
    std::string lower = lowercased(joined);
    return std::find(abbreviations.begin(), abbreviations.end(), lower) == abbreviations.end();
}

} // namespace vellumo
