/*
 * Compares, normalises, splits and counts UTF-8 text by the Unicode rules that ICU supplies. Pure
 * ASCII text is settled on its bytes, and other text goes through ICU's UTF-16 strings. Word
 * counting of non-ASCII text builds on the split into characters and the white-space test. The
 * only state kept between calls is one break iterator per thread.
 */
#include "sessions/TranscriptText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vellumo::transcripttext {

namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Space and 0x09 to 0x0D are the ASCII code points with the White_Space property, so both routes
// of wordCount agree on ASCII characters.
bool isAsciiWhitespace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Decodes the code point at `offset`, or U+FFFD for a broken sequence.
UChar32 codePointAt(std::string_view text, std::int32_t& offset)
{
    UChar32 c = 0;
    // U8_NEXT reads the byte at offset without a bounds check, so callers must pass an offset
    // inside the text.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()), c);
    return c < 0 ? 0xFFFD : c;
}

icu::BreakIterator* graphemeIterator()
{
    // Creating a break iterator is costly and they are not thread-safe, so each thread keeps one.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // The initialiser runs once per thread, so a failure leaves null for that thread's
        // lifetime and characters() uses its code point fallback.
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    // ASCII text is already in NFC, so two ASCII texts with different bytes cannot be equivalent.
    if (isAscii(a) && isAscii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    // ICU calls do nothing once status holds a failure, so the one check at the end covers both
    // sides. For example, U+00E9 and "e" followed by U+0301 both normalise to U+00E9 and compare
    // equal.
    icu::UnicodeString na = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size()))), status);
    icu::UnicodeString nb = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size()))), status);
    return U_SUCCESS(status) && na == nb;
}

std::string canonicalForm(std::string_view text)
{
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // On failure the text serves as its own key, so it then meets only texts whose key has the
    // same bytes.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString normal =
        nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    normal.toUTF8String(result);
    return result;
}

std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> result;
    if (text.empty()) return result;
    if (isAscii(text)) {
        // CR LF is the only ASCII pair that forms one character.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "a\r\nb" gives three entries: "a", "\r\n" and "b". A lone CR or LF stands by itself.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                result.emplace_back("\r\n");
                ++i;
            } else {
                result.emplace_back(1, text[i]);
            }
        }
        return result;
    }
    // Broken UTF-8 becomes U+FFFD here, so the joined pieces can differ from the input bytes.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::BreakIterator* it = graphemeIterator();
    if (!it) {
        // Without ICU's break data, fall back to code points.
        for (std::int32_t i = 0; i < unicode.length();) {
            // Moving by code point keeps surrogate pairs whole: an emoji outside the BMP moves i
            // from 0 to 2.
            std::int32_t next = unicode.moveIndex32(i, 1);
            std::string piece;
            unicode.tempSubStringBetween(i, next).toUTF8String(piece);
            result.push_back(std::move(piece));
            i = next;
        }
        return result;
    }
    // The iterator refers to this local string, so each use must set its own text before moving
    // through it.
    it->setText(unicode);
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        result.push_back(std::move(piece));
    }
    return result;
}

bool isWhitespaceCharacter(std::string_view character)
{
    if (character.empty()) return false;
    std::int32_t offset = 0;
    return u_hasBinaryProperty(codePointAt(character, offset), UCHAR_WHITE_SPACE);
}

std::size_t wordCount(std::string_view text)
{
    std::size_t count = 0;
    bool inWord = false;
    if (isAscii(text)) {
        for (unsigned char c : text) {
            bool space = isAsciiWhitespace(c);
            // A word is counted at its first character: "hi  you" adds one at "h" and one at "y",
            // giving 2.
            if (!space && !inWord) ++count;
            inWord = !space;
        }
        return count;
    }
    for (const std::string& character : characters(text)) {
        bool space = isWhitespaceCharacter(character);
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

} // namespace vellumo::transcripttext
