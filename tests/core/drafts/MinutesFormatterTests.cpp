/*
 * Pins the marked text that MinutesFormatter makes from a MinutesReply, and how that text is
 * rendered as HTML, for Slack and for Teams. The string from format is the one thing the two steps
 * share: bold runs, hyphen items and blank lines written there are what the renderers look for.
 * The table feeds the renderers directly, and the last test runs format and html in a row.
 */
#include "drafts/MinutesFormatter.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

const MinutesLabels labels{"Attendees", "Decisions", "Action items", "Open questions"};

TEST(MinutesFormatter, FormatsBlocksAndLeavesOutEmptyLists)
{
    MinutesReply reply{"Budget agreed", "We agreed.", {"Ship Friday"}, {{"Send notes", "Ann"}, {"Book room", std::nullopt}}, {}};
    // Ann's action gets her name in front, the one without an owner stands alone, and the empty
    // questions leave no heading behind. One blank line parts the blocks and none follows the
    // last.
    EXPECT_EQ(MinutesFormatter::format(reply, std::string("1 Aug · 30 min · Ann, Bo"), labels),
              "**Budget agreed**\n1 Aug · 30 min · Ann, Bo\n\nWe agreed.\n\n**Decisions**\n- Ship Friday\n\n"
              "**Action items**\n- Ann: Send notes\n- Book room");
    // Without a meta line the headline is followed directly by the blank line.
    EXPECT_EQ(MinutesFormatter::format(MinutesReply{"H", "S", {}, {}, {}}, std::nullopt, labels), "**H**\n\nS");
}

TEST(MinutesFormatter, RendersEachTextForEachDestination)
{
    struct Case {
        const char* name;
        std::string text;
        std::string html, slack, teams;
    };
    // The HTML column makes an anchor for http, https and mailto targets, whatever the case of the
    // scheme, and leaves other links as literal text. Slack and Teams print label and target side
    // by side for the refused ones too, since nothing there becomes clickable markup. Text inside
    // a link's label is not read for bold, but a link inside bold is still found.
    const Case cases[] = {
        {"headline and meta are two paragraphs", "**H**\nmeta", "<p><b>H</b></p><p>meta</p>", "*H*\nmeta", "H\nmeta"},
        {"two runs make two lists", "- a\n- b\n\n- c", "<ul><li>a</li><li>b</li></ul><ul><li>c</li></ul>",
         "\u2022 a\n\u2022 b\n\n\u2022 c", "- a\n- b\n\n- c"},
        {"bold owner in an item", "- **Ann**: send", "<ul><li><b>Ann</b>: send</li></ul>", "\u2022 *Ann*: send",
         "- Ann: send"},
        {"markup characters are escaped in HTML only", "a < b > c & \"d\" 'e'",
         "<p>a &lt; b &gt; c &amp; &quot;d&quot; 'e'</p>", "a < b > c & \"d\" 'e'", "a < b > c & \"d\" 'e'"},
        {"script in a title stays text", "**<script>alert(1)</script>**",
         "<p><b>&lt;script&gt;alert(1)&lt;/script&gt;</b></p>", "*<script>alert(1)</script>*",
         "<script>alert(1)</script>"},
        {"https link in capitals", "[site](HTTPS://x.example/a?b=1&c=\"2\")",
         "<p><a href=\"HTTPS://x.example/a?b=1&amp;c=&quot;2&quot;\">site</a></p>",
         "site (HTTPS://x.example/a?b=1&c=\"2\")", "site (HTTPS://x.example/a?b=1&c=\"2\")"},
        {"mailto link", "[mail](mailto:a@b.c)", "<p><a href=\"mailto:a@b.c\">mail</a></p>", "mail (mailto:a@b.c)",
         "mail (mailto:a@b.c)"},
        {"javascript link refused in HTML", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>",
         "x (javascript:alert(1))", "x (javascript:alert(1))"},
        {"bare file name refused in HTML", "[notes](notes.txt)", "<p>[notes](notes.txt)</p>", "notes (notes.txt)",
         "notes (notes.txt)"},
        {"markup in a label stays literal", "[**b** <i>](https://a)", "<p><a href=\"https://a\">**b** &lt;i&gt;</a></p>",
         "**b** <i> (https://a)", "**b** <i> (https://a)"},
        {"a label holding ] never links", "[a]b](https://a)", "<p>[a]b](https://a)</p>", "[a]b](https://a)",
         "[a]b](https://a)"},
        {"unpaired bold stays literal", "**open", "<p>**open</p>", "**open", "**open"},
        {"a hyphen without space is no item", "-x\n - y", "<p>-x</p><p> - y</p>", "-x\n - y", "-x\n - y"},
        {"blank lines give nothing in HTML", "  \t\nA", "<p>A</p>", "  \t\nA", "  \t\nA"},
        {"control characters pass through", "a\x01\x1b[31mb", "<p>a\x01\x1b[31mb</p>", "a\x01\x1b[31mb",
         "a\x01\x1b[31mb"},
        {"link inside bold", "**see [x](http://a)**", "<p><b>see <a href=\"http://a\">x</a></b></p>",
         "*see x (http://a)*", "see x (http://a)"},
    };
    for (const auto& c : cases) {
        // The texts look alike in a failure message, so the row's name is added to it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MinutesFormatter::html(c.text), c.html);
        EXPECT_EQ(MinutesFormatter::slackText(c.text), c.slack);
        EXPECT_EQ(MinutesFormatter::teamsText(c.text), c.teams);
    }
}

TEST(MinutesFormatter, HostileNamesSurviveTheRoundFromReplyToHTML)
{
    // Puts markup where a model or a person's name could bring it in: headline, summary and owner.
    MinutesReply reply{"<img src=x onerror=alert(1)>", "[click](javascript:x)", {}, {{"pay", "\"Eve\" & <Mallory>"}}, {}};
    // The result holds &lt; and not &amp;lt;, so the text is escaped once, in html, and format
    // must keep passing it on raw.
    const std::string html = MinutesFormatter::html(MinutesFormatter::format(reply, std::nullopt, labels));
    EXPECT_EQ(html, "<p><b>&lt;img src=x onerror=alert(1)&gt;</b></p><p>[click](javascript:x)</p>"
                    "<p><b>Action items</b></p><ul><li>&quot;Eve&quot; &amp; &lt;Mallory&gt;: pay</li></ul>");
}

} // namespace
} // namespace vellumo
