#include "foundation/Text.h"

#include <gtest/gtest.h>

using namespace vellumo;

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly)
{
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
