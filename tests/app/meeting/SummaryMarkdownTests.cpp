#include "meeting/SummaryCopy.h"
#include "meeting/SummaryMarkdown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vellumo {
namespace {

using ui::SummaryCopy::proseLabel;

MeetingSummary summary()
{
    MeetingSummary value;
    value.title = "Budget review";
    value.summary = "We went through the *budget*.";
    value.decisions = std::vector<std::string>{"Freeze hiring"};
    value.topics = std::vector<std::string>{"Budget", "Hiring", "Office", "Travel"};
    value.actions = {{"Send the plan", std::string("Dana")}, {"Book a room", std::nullopt}};
    value.questions = std::vector<std::string>{};
    return value;
}

TEST(SummaryMarkdown, TheWholeSummaryReadsPartAfterPartWithOneEmptyLineBetween)
{
    const auto expected = "# Budget review\n\n## " + proseLabel() + "\n\nWe went through the *budget*.\n\n## " +
                          ui::SummaryCopy::sectionDecisions() + "\n\n- Freeze hiring\n\n## " +
                          ui::SummaryCopy::sectionTopics() + "\n\n`Budget` \u00B7 `Hiring` \u00B7 `Office` \u00B7 `Travel`\n\n## " +
                          ui::SummaryCopy::sectionActionPoints() + "\n\n- **Dana:** Send the plan\n- Book a room\n\n## " +
                          ui::SummaryCopy::sectionOpenQuestions() + "\n\n_None._\n";
    EXPECT_EQ(SummaryMarkdown::markdown(summary()), expected);
}

TEST(SummaryMarkdown, SectionsFollowWhatTheSummaryHolds)
{
    struct Case {
        const char* name;
        std::function<void(MeetingSummary&)> change;
        SummarySection section;
        std::optional<std::string> expected;
    };
    const auto keyPoints = ui::SummaryCopy::sectionKeyPoints();
    const auto others = ui::SummaryCopy::sectionOtherTopics();
    const auto topics = ui::SummaryCopy::sectionTopics();
    const auto actions = ui::SummaryCopy::sectionActionPoints();
    const std::vector<Case> cases{
        {"absentDecisions", [](auto& s) { s.decisions.reset(); }, SummarySection::decisions, std::nullopt},
        {"emptyDecisions", [](auto& s) { s.decisions = std::vector<std::string>{}; }, SummarySection::decisions,
         "## " + ui::SummaryCopy::sectionDecisions() + "\n\n_None._\n"},
        {"keyPointsInTheirOrderThenTheRest", [](auto& s) { s.highlights = std::vector<std::int64_t>{2, 0}; },
         SummarySection::topics, "## " + keyPoints + "\n\n- Office\n- Budget\n\n## " + others + "\n\n- Hiring\n- Travel\n"},
        {"everyTopicAKeyPoint", [](auto& s) { s.highlights = std::vector<std::int64_t>{0, 1, 2, 3}; },
         SummarySection::topics, "## " + keyPoints + "\n\n- Budget\n- Hiring\n- Office\n- Travel\n"},
        {"highlightsOutsideTheTopics", [](auto& s) { s.highlights = std::vector<std::int64_t>{7, -1}; },
         SummarySection::topics, "## " + topics + "\n\n`Budget` \u00B7 `Hiring` \u00B7 `Office` \u00B7 `Travel`\n"},
        {"noTopics", [](auto& s) { s.topics = std::vector<std::string>{}; }, SummarySection::topics, std::nullopt},
        {"noActionPoints", [](auto& s) { s.actions.clear(); }, SummarySection::actions,
         "## " + actions + "\n\n_None._\n"},
        // The summary's words go out as written, marks and all.
        {"verbatimMarks", [](auto& s) { s.questions = std::vector<std::string>{"Is `x` <b>done</b>?"}; },
         SummarySection::questions, "## " + ui::SummaryCopy::sectionOpenQuestions() + "\n\n- Is `x` <b>done</b>?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = summary();
        c.change(value);
        EXPECT_EQ(SummaryMarkdown::sectionMarkdown(value, c.section), c.expected);
    }
}

TEST(SummaryMarkdown, TheChecklistHasNoHeadingAndNoFinalLineFeed)
{
    EXPECT_EQ(SummaryMarkdown::actionChecklist(summary()), "- [ ] **Dana:** Send the plan\n- [ ] Book a room");
    auto none = summary();
    none.actions.clear();
    EXPECT_EQ(SummaryMarkdown::actionChecklist(none), std::nullopt);
    // Without actions the whole summary still carries the section, reading "None".
    EXPECT_NE(SummaryMarkdown::markdown(none).find("_None._"), std::string::npos);
    none.title.reset();
    EXPECT_EQ(SummaryMarkdown::markdown(none).rfind("## " + proseLabel(), 0), 0u);
}

struct RenderCase {
    const char* name;
    std::string markdown;
    std::string styled;
    std::string plain;
};

class MarkdownRendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(MarkdownRendering, DrawsTheSubsetAndEscapesEverythingElse)
{
    const auto& c = GetParam();
    EXPECT_EQ(MarkdownText::toStyledText(c.markdown), c.styled);
    EXPECT_EQ(MarkdownText::toPlainText(c.markdown), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MarkdownRendering,
    ::testing::Values(
        RenderCase{"plain", "Just words", "Just words", "Just words"},
        RenderCase{"marks", "**Bold** and *it* and _it_ and `x<y`", "<b>Bold</b> and <i>it</i> and <i>it</i> and <tt>x&lt;y</tt>",
                   "Bold and it and it and x<y"},
        RenderCase{"nested", "**bold _and it_**", "<b>bold <i>and it</i></b>", "bold and it"},
        RenderCase{"html", "<img src=x onerror=alert(1)> & <script>", "&lt;img src=x onerror=alert(1)&gt; &amp; &lt;script&gt;",
                   "<img src=x onerror=alert(1)> & <script>"},
        RenderCase{"entities", "&lt;b&gt; \"q\" 'a'", "&amp;lt;b&amp;gt; &quot;q&quot; &#39;a&#39;", "&lt;b&gt; \"q\" 'a'"},
        RenderCase{"safeLink", "[the plan](https://example.org/a?b=1&c=2)",
                   "<a href=\"https://example.org/a?b=1&amp;c=2\">the plan</a>", "the plan"},
        RenderCase{"mailLink", "[Dana](mailto:dana@example.org)", "<a href=\"mailto:dana@example.org\">Dana</a>", "Dana"},
        RenderCase{"scriptLink", "[click](javascript:alert(1))", "click)", "click)"},
        RenderCase{"scriptLinkUpper", "[click](JaVaScRiPt:alert`1`)", "click", "click"},
        RenderCase{"quoteBreakout", "[x](https://a.org/\"onmouseover=\"alert(1))", "x)", "x)"},
        RenderCase{"fileLink", "[x](file:///etc/passwd)", "x", "x"},
        RenderCase{"tagInLabel", "[<b>x</b>](https://a.org)", "<a href=\"https://a.org\">&lt;b&gt;x&lt;/b&gt;</a>", "<b>x</b>"},
        RenderCase{"linesAndBullets", "# Head\n- one\n* two\r\nthree", "<b>Head</b><br>\u2022 one<br>\u2022 two<br>three",
                   "Head\n\u2022 one\n\u2022 two\nthree"},
        RenderCase{"unclosed", "**open `tick [link](", "**open `tick [link](", "**open `tick [link]("},
        RenderCase{"spacedStar", "2 * 3 * 4", "2 * 3 * 4", "2 * 3 * 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownRendering, TenThousandCharacterLinesStayWholeAndEscaped)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"stars", std::string(10000, '*')},
        {"brackets", std::string(10000, '[')},
        {"openers", [] {
             std::string text;
             while (text.size() < 10000) text += "**a [b](c `d _e ";
             return text;
         }()},
        {"angles", std::string(5000, '<') + std::string(5000, '>')},
        {"word", std::string(10000, 'w')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto styled = MarkdownText::toStyledText(c.text);
        const auto plain = MarkdownText::toPlainText(c.text);
        // Not one raw angle bracket of the input survives.
        std::string stripped = styled;
        for (const char* tag : {"<b>", "</b>", "<i>", "</i>", "<tt>", "</tt>"})
            for (auto at = stripped.find(tag); at != std::string::npos; at = stripped.find(tag)) stripped.erase(at, std::strlen(tag));
        EXPECT_EQ(stripped.find('<'), std::string::npos);
        EXPECT_EQ(stripped.find('>'), std::string::npos);
        EXPECT_GE(plain.size(), c.text.size() / 2);
    }
    EXPECT_EQ(MarkdownText::toPlainText(std::string(10000, 'w')), std::string(10000, 'w'));
}

} // namespace
} // namespace vellumo
