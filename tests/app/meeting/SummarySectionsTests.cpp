#include "meeting/SummaryCopy.h"
#include "meeting/SummarySections.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

MeetingSummary withTopics(std::vector<std::string> topics, std::optional<std::vector<std::int64_t>> highlights)
{
    MeetingSummary summary;
    summary.summary = "Prose.";
    summary.topics = std::move(topics);
    summary.highlights = std::move(highlights);
    return summary;
}

const SummarySectionView* find(const std::vector<SummarySectionView>& sections, SummarySection which)
{
    for (const auto& view : sections)
        if (view.section == which) return &view;
    return nullptr;
}

TEST(SummarySections, KeyPointsRankTheMarkedTopicsAndHideTheRestBehindTheFullList)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> highlights;
        bool keyPoints;
        std::vector<std::int64_t> rowIndices; // the topics the rows edit, in order
        bool disclosure;
    };
    const std::vector<std::string> topics{"Budget", "Hiring", "Travel", "Office"};
    const std::vector<Case> cases{
        {"twoOfFour", {2, 0}, true, {2, 0}, true},
        {"noHighlights", {}, false, {0, 1, 2, 3}, false},
        {"allOutOfRange", {7, -1}, false, {0, 1, 2, 3}, false},
        {"repeatsCountOnce", {1, 1, 3}, true, {1, 3}, true},
        {"everyTopicIsKey", {3, 2, 1, 0}, true, {3, 2, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sections = SummarySections::make(withTopics(topics, c.highlights), SummaryEditMarks::empty());
        const auto* view = find(sections, SummarySection::topics);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isKeyPoints, c.keyPoints);
        std::vector<std::int64_t> indices;
        for (const auto& row : view->rows) indices.push_back(row.index);
        EXPECT_EQ(indices, c.rowIndices);
        for (std::size_t i = 0; i < view->rows.size(); ++i) {
            EXPECT_EQ(view->rows[i].position, static_cast<std::int64_t>(i)) << "ranked from 1 in the section's order";
            EXPECT_EQ(view->rows[i].text, topics[static_cast<std::size_t>(view->rows[i].index)]);
        }
        EXPECT_EQ(view->marker, c.keyPoints ? SummaryMarker::rank : SummaryMarker::quote);
        EXPECT_EQ(view->addLabel.has_value(), !c.keyPoints) << "key points take no new rows";
        EXPECT_EQ(!view->allTopics.empty(), c.disclosure);
        if (c.disclosure) {
            EXPECT_EQ(view->allTopics, topics) << "the full list holds every topic, key points too, in order";
            EXPECT_EQ(view->showAllLabel, ui::SummaryCopy::topicsToggle(false, 4));
            EXPECT_EQ(view->hideLabel, ui::SummaryCopy::topicsToggle(true, 4));
        }
        EXPECT_EQ(view->count, c.keyPoints ? ui::SummaryCopy::keyPointCount(static_cast<std::int64_t>(c.rowIndices.size()), 4)
                                           : ui::SummaryCountCopy::topics(4));
    }
}

TEST(SummarySections, AbsentListsHideTheirSectionsAndEmptyOnesShowTheirText)
{
    MeetingSummary summary;
    summary.summary = "Prose.";
    auto sections = SummarySections::make(summary, SummaryEditMarks::empty());
    ASSERT_EQ(sections.size(), 1u) << "without decisions, topics or questions only the action points stand";
    EXPECT_EQ(sections[0].section, SummarySection::actions);
    EXPECT_EQ(sections[0].count, std::nullopt);
    EXPECT_EQ(sections[0].emptyText, ui::SummaryCopy::emptySection(SummarySection::actions));

    summary.decisions = std::vector<std::string>{};
    summary.questions = std::vector<std::string>{"Who books the room?"};
    summary.topics = std::vector<std::string>{};
    summary.actions = {{"Send the plan", std::string("Dana")}, {"Book the room", std::nullopt}};
    sections = SummarySections::make(summary, SummaryEditMarks::empty());
    std::vector<SummarySection> order;
    for (const auto& view : sections) order.push_back(view.section);
    EXPECT_EQ(order, (std::vector{SummarySection::decisions, SummarySection::actions, SummarySection::questions}))
        << "an empty topic list leaves its section out; an empty decisions list keeps it";
    EXPECT_EQ(sections[0].count, std::nullopt);
    EXPECT_TRUE(sections[0].rows.empty());
    EXPECT_EQ(sections[0].marker, SummaryMarker::settled);
    const auto& actions = sections[1];
    EXPECT_EQ(actions.count, ui::SummaryCountCopy::actionPoints(2));
    ASSERT_EQ(actions.rows.size(), 2u);
    EXPECT_TRUE(actions.rows[0].hasOwner);
    EXPECT_EQ(actions.rows[0].owner, "Dana");
    EXPECT_TRUE(actions.rows[1].hasOwner) << "an action point without owner still has the owner control";
    EXPECT_EQ(actions.rows[1].owner, std::nullopt);
    EXPECT_TRUE(actions.hasChecklist);
    EXPECT_FALSE(sections[2].rows[0].hasOwner) << "only action points have owners";
    EXPECT_EQ(sections[2].marker, SummaryMarker::question);
}

TEST(SummarySections, EditMarksFollowTheTopicAKeyPointEdits)
{
    auto summary = withTopics({"Budget", "Hiring", "Travel"}, std::vector<std::int64_t>{2});
    SummaryEditMarks marks;
    marks.changedRows[SummarySection::topics] = {2};
    marks.overriddenSections = {SummarySection::topics};
    const auto sections = SummarySections::make(summary, marks);
    const auto* view = find(sections, SummarySection::topics);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[0].index, 2);
    EXPECT_EQ(view->rows[0].position, 0);
    EXPECT_TRUE(view->rows[0].isChanged);
    EXPECT_TRUE(view->isOverridden);
}

} // namespace
} // namespace vellumo
