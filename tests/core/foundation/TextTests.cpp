/*
 * Runs tables of byte strings through trimming and UTF-8 repair, comparing exact bytes; repaired
 * text must also pass isValidUTF8.
 */
#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellumo;

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly)
{
    // A hex escape takes every hex digit after it, so "\xAF" "Caf" is split: joined, the letters
    // C, a and f would be read as part of the escape.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n a\n", "a"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85", "x"}, // NBSP, ideographic space, LS, NEL
        {"\xE2\x80\xAF" "Caf\xC3\xA9" "\xE2\x80\x89", "Caf\xC3\xA9"},
        {"   ", ""},
        {"", ""},
        {"a\xC2\xA0\xC2\xA0" "b", "a\xC2\xA0\xC2\xA0" "b"},
        {"\xE2\x80\x8B" "zero-width space is not white space", "\xE2\x80\x8B" "zero-width space is not white space"},
        {"\xFF bad byte ", "\xFF bad byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmedWhitespace(c.in), c.out) << c.in;
}

// Each maximal ill-formed subpart becomes one U+FFFD; well-formed text passes untouched.
TEST(Text, RepairsIllFormedUTF8ToReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        // A std::string carries its length, which the embedded NUL case needs: a char pointer
        // would end after the a.
        std::string in;
        std::string out;
    };
    // E2 82 begins a valid three-byte character, so the cut-off pair becomes one mark; A0 can't
    // follow ED, so each byte of the surrogate is replaced alone, giving three.
    const std::vector<Case> cases = {
        {"well-formed", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"empty", "", ""},
        {"a stray byte", "a\xFF" "b", "a" + r + "b"},
        {"a lone continuation byte", "\x80x", r + "x"},
        {"a truncated character mid-text", "a\xE2\x82" "b", "a" + r + "b"},
        {"a truncated character at the end", "end\xF0\x9F\x98", "end" + r},
        {"an overlong form", "\xC0\xAF", r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"an embedded NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto repaired = repairedUTF8(c.in);
        EXPECT_EQ(repaired, c.out);
        EXPECT_TRUE(isValidUTF8(repaired));
    }
}
