/*
 * Pins the rules for reading loosely formed model replies: which defects are quietly tolerated and
 * which raise a SummaryReplyError. Inputs are small JSON objects, mostly in tables where each row
 * pairs a reply with its expected value or error text. The failure helper turns a thrown error
 * into that text, so that kind and field name are compared in one string.
 */
#include "summarising/SummaryReply.h"

#include "language/SummaryReplyError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using nlohmann::json;
using Texts = std::vector<std::string>;

namespace {

// Only SummaryReplyError is caught; another exception type escapes and fails the test by itself.
// The fallback text makes a missing error show up as a mismatch.
template <typename F>
std::string failure(F&& read)
{
    try {
        read();
    } catch (const SummaryReplyError& error) {
        return SummaryReply::errorText(error);
    }
    return "no error";
}

} // namespace

TEST(SummaryReply, TextsAndListsAreTrimmedAndCheckedByOneRule)
{
    json reply = json::parse(R"({"title": "   ", "number": 7, "nothing": null,
        "topics": ["Budget", "  ", "Hiring "], "questions": "Why?", "mixed": ["a", 3]})");
    // Blank text, a wrong type and an explicit null all read as absent.
    EXPECT_FALSE(SummaryReply::optionalString(reply, "title"));
    EXPECT_FALSE(SummaryReply::optionalString(reply, "number"));
    EXPECT_FALSE(SummaryReply::optionalString(reply, "nothing"));
    EXPECT_FALSE(SummaryReply::value(reply, "nothing"));
    EXPECT_EQ(SummaryReply::value(reply, "number"), json(7));
    // The list form drops blank entries, while the array form keeps them as "" so that later
    // entries hold their positions. A missing key is an empty list for the first and an error for
    // the second.
    EXPECT_EQ(SummaryReply::stringList(reply, "topics"), (Texts{"Budget", "Hiring"}));
    EXPECT_EQ(SummaryReply::stringArray(reply, "topics"), (Texts{"Budget", "", "Hiring"}));
    EXPECT_EQ(SummaryReply::stringList(reply, "absent"), Texts{});
    EXPECT_EQ(failure([&] { SummaryReply::stringArray(reply, "absent"); }), "notAnArray(\"absent\")");
    EXPECT_EQ(failure([&] { SummaryReply::stringArray(reply, "nothing"); }), "notAnArray(\"nothing\")");
    EXPECT_EQ(failure([&] { SummaryReply::stringList(reply, "questions"); }), "notAnArray(\"questions\")");
    EXPECT_EQ(failure([&] { SummaryReply::stringList(reply, "mixed"); }), "nonStringElement(\"mixed\")");
}

TEST(SummaryReply, ActionItemsDropGenericOwnersAndRejectBadElements)
{
    // A null error means the row must parse to the expected items. "Them-2" and "ME" count as
    // generic owners whatever their case, but "them-" has no number after the dash and stays as a
    // name. One bad element rejects the entire reply.
    struct Case {
        const char* actions;
        std::vector<ActionItem> expected;
        const char* error;
    } cases[] = {
        {R"([{"text": " Send the deck ", "owner": " Them-2 "}])", {{"Send the deck", std::nullopt}}, nullptr},
        {R"([{"text": "Book", "owner": "them-"}])", {{"Book", "them-"}}, nullptr},
        {R"([{"text": "Book", "owner": "ME"}, {"text": "Call", "owner": null}])",
         {{"Book", std::nullopt}, {"Call", std::nullopt}}, nullptr},
        {R"([{"text": "Book", "owner": "  "}])", {{"Book", std::nullopt}}, nullptr},
        {R"([{"text": "Book", "owner": "Priya"}])", {{"Book", "Priya"}}, nullptr},
        {R"([{"text": "Book", "owner": 3}])", {}, "nonStringOwner"},
        {R"([{"text": "  "}])", {}, "missingString(\"text\")"},
        {R"([{"text": "ok"}, "Send the deck"])", {}, "actionNotAnObject"},
        {R"("Send")", {}, "notAnArray(\"actions\")"},
        {"null", {}, nullptr},
    };
    for (const auto& c : cases) {
        // The nested braces make an object with one key, because nlohmann reads a list of
        // string-led pairs that way.
        json reply = {{"actions", json::parse(c.actions)}};
        if (c.error) {
            EXPECT_EQ(failure([&] { SummaryReply::actionItems(reply); }), c.error) << c.actions;
        } else {
            EXPECT_EQ(SummaryReply::actionItems(reply), c.expected) << c.actions;
        }
    }
}

TEST(SummaryReply, HighlightsBecomeDistinctZeroBasedTopicIndices)
{
    // Numbers are one-based in the reply. In the first row 0 and 99 are out of range and the
    // second 2 is a duplicate; 6 would be valid, but five indices are already taken. 2.7 is cut to
    // 2 and gives index 1, while the text "2.0" is refused. The smallest 64-bit value must be
    // rejected without overflowing when one is subtracted.
    struct Case {
        const char* highlights;
        std::int64_t topics;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {R"([1, "2", " 3 ", true, 2, 0, 99, "x", 4, 5, 6])", 6, {0, 1, 2, 3, 4}},
        {"[2.7]", 6, {1}},
        {R"(["+2"])", 6, {1}},
        {R"(["2.0", "\n2", null, {}, []])", 6, {}},
        {R"("1, 2")", 6, {}},
        {"[-9223372036854775808, -1]", 6, {}},
        {"[1, 3]", 3, {0, 2}},
    };
    for (const auto& c : cases) {
        json reply = {{"highlights", json::parse(c.highlights)}};
        EXPECT_EQ(SummaryReply::highlights(reply, c.topics), c.expected) << c.highlights;
    }
}
