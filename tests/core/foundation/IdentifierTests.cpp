/*
 * Pins the exact text of an id with fixed bytes through format, and checks make, whose output
 * varies, by its shape and by a thousand calls without a repeat.
 */
#include "foundation/Identifier.h"

#include <gtest/gtest.h>

#include <set>

using namespace vellumo;

TEST(Identifier, HasThePrefixAnUnderscoreAnd32LowercaseHexDigits)
{
    for (std::string_view prefix : {Identifier::meeting, Identifier::group, Identifier::speaker}) {
        std::string id = Identifier::make(prefix);
        // 33 is the underscore plus two digits for each of 16 bytes; a wrong length ends the test
        // before id is indexed.
        ASSERT_EQ(id.size(), prefix.size() + 33) << id;
        EXPECT_EQ(id.substr(0, prefix.size()), prefix);
        EXPECT_EQ(id[prefix.size()], '_');
        for (char c : id.substr(prefix.size() + 1))
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    }
    EXPECT_EQ(Identifier::make("spkr").size(), 37u);
    EXPECT_EQ(Identifier::make("mtg").size(), 36u);
}

TEST(Identifier, EachByteIsTwoZeroPaddedLowercaseDigitsInOrder)
{
    Identifier::Bytes bytes{10, 0, 255, 1, 0xAB, 0x0F, 0xF0, 2, 3, 4, 5, 6, 7, 8, 9, 0x7E};
    EXPECT_EQ(Identifier::format("grp", bytes), "grp_0a00ff01ab0ff002030405060708097e");
}

TEST(Identifier, SuccessiveCallsDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(Identifier::make("mtg"));
    // The set drops duplicates, so one repeated id would leave 999.
    EXPECT_EQ(seen.size(), 1000u);
}
