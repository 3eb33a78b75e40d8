/*
 * Turns UTF-8 into code points and back, classifies characters and composes text canonically. One
 * parser, sequenceAt(), decides what counts as a well-formed sequence for both the strict decoder,
 * which throws at the first bad one, and the repairing decoder, which writes U+FFFD and goes on.
 * nfc() decomposes, orders the marks and recomposes, in that order, since composition relies on
 * marks sorted by class. The table lookups are binary searches, so the tables must stay sorted by
 * their keys.
 */
#include "inference/text/TokenizerUnicode.h"

#include <algorithm>
#include <fmt/format.h>

namespace vellumo::inference {

InvalidUtf8Error::InvalidUtf8Error(std::size_t at)
    : std::runtime_error(fmt::format("text is not valid UTF-8 (bad byte sequence at offset {})", at)), offset(at) {}

namespace unicode {
namespace {

// Finds the last range that starts at or before c, then checks that c does not lie past its end.
// The ranges must be ascending and must not overlap; a character in a gap between two ranges gets
// 0.
uint8_t lookupRange(const unicode_data::ClassRange* table, std::size_t count, char32_t c) {
    const auto* end = table + count;
    const auto* it = std::upper_bound(table, end, c, [](char32_t v, const unicode_data::ClassRange& r) { return v < r.first; });
    if (it == table) return 0;
    --it;
    return c <= it->last ? it->value : 0;
}

struct Sequence {
    std::size_t length; // a malformed sequence spans its lead byte and the continuation bytes that
                        // could still have belonged to it (one U+FFFD each, as decoders commonly do)
    bool valid;
    char32_t value;
};

// Reads one sequence from p, where `left` must be at least 1. The returned length is at least 1
// even for bad input, so callers' loops advance. E2 82 at the end of the text gives length 2,
// invalid: the third byte is absent.
Sequence sequenceAt(const unsigned char* p, std::size_t left) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {1, true, b0};
    std::size_t len = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0; // overlong
        if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90; // overlong
        if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
    } else {
        return {1, false, 0};
    }
    std::size_t i = 1;
    // The second byte alone has narrowed limits; later ones take the full 80 to BF. With ED A0 80
    // the limit 9F stops the loop at i = 1, so the lead byte is reported as bad by itself.
    while (i < len && i < left && p[i] >= (i == 1 ? lo : 0x80) && p[i] <= (i == 1 ? hi : 0xBF)) {
        c = (c << 6) | (p[i] & 0x3F);
        ++i;
    }
    if (i < len) return {i, false, 0};
    return {len, true, c};
}

constexpr char32_t hangulBase = 0xAC00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11A7;
constexpr char32_t vowelCount = 21, trailCount = 28, syllableCount = 11172;

// Appends the full canonical decomposition of c. Hangul syllables are computed: U+AC01 has s = 1,
// which gives U+1100, U+1161 and U+11A8. Other characters come from the table, and the recursion
// goes on until a part has no entry of its own.
void decomposeInto(std::u32string& out, char32_t c) {
    if (c >= hangulBase && c < hangulBase + syllableCount) {
        const char32_t s = c - hangulBase;
        out.push_back(leadBase + s / (vowelCount * trailCount));
        out.push_back(vowelBase + (s % (vowelCount * trailCount)) / trailCount);
        if (s % trailCount != 0) out.push_back(trailBase + s % trailCount);
        return;
    }
    const auto* end = unicode_data::decompositions + unicode_data::decompositionCount;
    const auto* it = std::lower_bound(unicode_data::decompositions, end, c,
                                      [](const unicode_data::Decomposition& d, char32_t v) { return d.composite < v; });
    if (it == end || it->composite != c) {
        out.push_back(c);
        return;
    }
    decomposeInto(out, it->first);
    if (it->second != 0) decomposeInto(out, it->second);
}

// Returns the character that a and b compose to, or 0 when there is none. U+1112 with U+1161 gives
// 0xAC00 + 18 · 21 · 28 = U+D558, and that with U+11AB adds 4 for U+D55C.
char32_t composePair(char32_t a, char32_t b) {
    if (a >= leadBase && a < leadBase + 19 && b >= vowelBase && b < vowelBase + vowelCount)
        return hangulBase + ((a - leadBase) * vowelCount + (b - vowelBase)) * trailCount;
    // A remainder of 0 marks a syllable that has no trailing consonant yet. trailBase itself is
    // excluded because offset 0 stands for "no trail".
    if (a >= hangulBase && a < hangulBase + syllableCount && (a - hangulBase) % trailCount == 0 && b > trailBase &&
        b < trailBase + trailCount)
        return a + (b - trailBase);
    const auto* end = unicode_data::compositions + unicode_data::compositionCount;
    const auto* it = std::lower_bound(unicode_data::compositions, end, std::pair{a, b},
                                      [](const unicode_data::Composition& x, const std::pair<char32_t, char32_t>& v) {
                                          return x.first != v.first ? x.first < v.first : x.second < v.second;
                                      });
    if (it == end || it->first != a || it->second != b) return 0;
    return it->composite;
}

} // namespace

uint8_t characterClass(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return letter;
        if (c >= '0' && c <= '9') return number;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return space;
        return 0;
    }
    return lookupRange(unicode_data::classRanges, unicode_data::classRangeCount, c);
}

uint8_t combiningClass(char32_t c) {
    if (c < 0x300) return 0;
    return lookupRange(unicode_data::combiningRanges, unicode_data::combiningRangeCount, c);
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = sequenceAt(p + i, text.size() - i);
        // i is the offset of the sequence's lead byte, which the error reports even when a later
        // byte is the bad one.
        if (!sequence.valid) throw InvalidUtf8Error(i);
        out.push_back(sequence.value);
        i += sequence.length;
    }
    return out;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = sequenceAt(p + i, bytes.size() - i);
        if (sequence.valid) out.append(bytes.substr(i, sequence.length));
        else out += "\xEF\xBF\xBD";
        i += sequence.length;
    }
    return out;
}

// Splits c into groups of six bits behind a lead byte that tells the length: U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

std::u32string nfc(std::u32string text) {
    // Nothing below U+0300 decomposes into something that recomposes differently.
    if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x300; })) return text;
    std::u32string d;
    d.reserve(text.size() + 8);
    for (char32_t c : text) decomposeInto(d, c);
    // Canonical order: stable sort of each run of non-starters by combining class.
    for (std::size_t i = 0; i < d.size();) {
        if (combiningClass(d[i]) == 0) {
            ++i;
            continue;
        }
        // d[i..j) is a run of marks between starters. The sort must be stable, because the order
        // of two marks of the same class carries meaning and has to survive.
        std::size_t j = i;
        while (j < d.size() && combiningClass(d[j]) != 0) ++j;
        std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j),
                         [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        i = j;
    }
    std::u32string out;
    out.reserve(d.size());
    std::size_t starter = std::u32string::npos;
    int lastClass = 0; // class of the last character kept after the starter
    for (char32_t c : d) {
        const int cc = combiningClass(c);
        if (starter != std::u32string::npos) {
            const bool adjacent = out.size() == starter + 1;
            // A character may join the starter when nothing kept stands between them, or when the
            // last kept mark has a lower class. Marks of equal class block each other, and a class
            // 0 character can join only when adjacent, as lastClass is not below 0.
            if (adjacent || lastClass < cc) {
                if (const char32_t composite = composePair(out[starter], c); composite != 0) {
                    // The composite takes the starter's place and c is dropped. lastClass stays as
                    // it was, since it describes characters that were kept.
                    out[starter] = composite;
                    continue;
                }
            }
        }
        if (cc == 0) starter = out.size();
        lastClass = cc;
        out.push_back(c);
    }
    return out;
}

} // namespace unicode
} // namespace vellumo::inference
