#include "analytics/AnalyticsProperty.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace vellumo {

namespace {

bool allowedScalar(UChar32 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

constexpr std::size_t kTokenLimit = 32;

} // namespace

std::string AnalyticsToken::sanitized(std::string_view text)
{
    // Walk grapheme clusters so that a letter carrying a combining mark (or a CR LF pair)
    // counts as one character made of several scalars and is dropped whole.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string result;
    if (U_FAILURE(status) || !clusters) return result;
    clusters->setText(unicode);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE && result.size() < kTokenLimit;
         start = end, end = clusters->next()) {
        if (end - start != 1) continue; // several UTF-16 units: not one ASCII scalar
        UChar32 c = unicode.char32At(start);
        if (allowedScalar(c)) result.push_back(static_cast<char>(c));
    }
    return result;
}

} // namespace vellumo
