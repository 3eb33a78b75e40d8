/*
 * Derives an avatar's initials from a name with ICU, and maps ring names to rings and rings to
 * theme colours. The initials are found in two passes: first the starts of up to two words, then
 * the whole character at each start. Nothing is stored between calls.
 */
#include "tokens/Avatar.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace vellumo::ui {

std::optional<std::string> Avatar::initials(std::optional<std::string_view> name)
{
    if (!name) {
        return std::nullopt;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name->data(), static_cast<int32_t>(name->size())));
    // Word starts: a non-white-space character after white space or at the start.
    std::vector<int32_t> starts;
    bool inWord = false;
    // Steps by code point, so a surrogate pair is never split.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const bool space = u_hasBinaryProperty(text.char32At(i), UCHAR_WHITE_SPACE);
        // "anna maria berg" records 0 and 5 and ignores the third word, giving "AM".
        if (!space && !inWord && starts.size() < 2) {
            starts.push_back(i);
        }
        inWord = !space;
    }
    if (starts.empty()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString joined;
    for (int32_t start : starts) {
        int32_t end = start + 1;
        if (U_SUCCESS(status) && clusters) {
            clusters->setText(text);
            // Finds the next cluster boundary after the start, so a letter keeps its combining
            // accents.
            end = clusters->following(start);
            if (end == icu::BreakIterator::DONE) {
                end = text.length();
            }
        } else {
            // Without a break iterator, takes one whole code point.
            end = text.moveIndex32(start, 1);
        }
        joined.append(text, start, end - start);
    }
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    joined.toUpper(icu::Locale::getRoot());
    std::string result;
    joined.toUTF8String(result);
    return result;
}

Color Avatar::ringColor(Ring ring, const Colors& colors)
{
    switch (ring) {
    case Ring::amber: return colors.highlight;
    case Ring::coral: return colors.accent;
    case Ring::counter: return colors.counter;
    // No ring still yields a colour, the hairline border.
    case Ring::none: break;
    }
    return colors.borderHairline;
}

std::optional<Avatar::Ring> Avatar::ringNamed(std::string_view name)
{
    if (name == "amber") return Ring::amber;
    if (name == "coral") return Ring::coral;
    if (name == "counter") return Ring::counter;
    if (name == "none") return Ring::none;
    return std::nullopt;
}

} // namespace vellumo::ui
