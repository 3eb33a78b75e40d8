#include "meeting/SummaryCopy.h"
#include "meeting/SummaryHover.h"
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

// The header's controls stand in one order, restore first; restore only while editing a section
// the edits replaced, the checklist only for action points, the copy always.
TEST(SummarySections, HeaderControlsFollowEditingOverridesAndTheChecklist)
{
    using C = SummaryHeaderControl;
    struct Case {
        const char* name;
        bool isEditing;
        bool isOverridden;
        bool hasChecklist;
        std::vector<C> controls;
    };
    const std::vector<Case> cases{
        {"reading", false, false, false, {C::copy}},
        {"readingOverridden", false, true, true, {C::checklist, C::copy}},
        {"editingNotOverridden", true, false, false, {C::copy}},
        {"editingOverridden", true, true, false, {C::restore, C::copy}},
        {"editingOverriddenActions", true, true, true, {C::restore, C::checklist, C::copy}},
        {"readingActions", false, false, true, {C::checklist, C::copy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SummarySectionView view;
        view.isOverridden = c.isOverridden;
        view.hasChecklist = c.hasChecklist;
        EXPECT_EQ(SummarySections::headerControls(view, c.isEditing), c.controls);
    }
}

// The whole summary can be put back only in editing mode and only once something was changed.
TEST(SummarySections, RestoreAllIsOfferedWhileEditingAChangedSummary)
{
    SummaryEditMarks rowChanged;
    rowChanged.changedRows[SummarySection::decisions] = {1};
    SummaryEditMarks proseChanged;
    proseChanged.proseChanged = true;
    SummaryEditMarks overridden;
    overridden.overriddenSections = {SummarySection::actions};
    struct Case {
        const char* name;
        SummaryEditMarks marks;
        bool isEditing;
        bool offered;
    };
    const std::vector<Case> cases{
        {"untouchedEditing", SummaryEditMarks::empty(), true, false},
        {"rowEditing", rowChanged, true, true},
        {"proseEditing", proseChanged, true, true},
        {"onlyAnOverriddenSection", overridden, true, true},
        {"rowReading", rowChanged, false, false},
        {"overriddenReading", overridden, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SummarySections::offersRestoreAll(c.marks, c.isEditing), c.offered);
    }
}

// One record for the whole pane: a claim moves the controls at once, and a late release of a
// row or section that lost the record to another leaves the other's claim alone.
TEST(SummaryHover, ALateReleaseNeverUndoesTheNextClaim)
{
    SummaryHoverState hover;
    int rowNotes = 0, sectionNotes = 0, overviewNotes = 0;
    hover.row.observe([&](const auto&) { ++rowNotes; });
    hover.section.observe([&](const auto&) { ++sectionNotes; });
    hover.isOverviewHovered.observe([&](bool) { ++overviewNotes; });
    const SummaryHoveredRow first{SummarySection::actions, 0}, second{SummarySection::actions, 1},
        sameIndexElsewhere{SummarySection::decisions, 0};

    hover.claimRow(first);
    hover.claimRow(first);
    EXPECT_EQ(rowNotes, 1) << "claiming the row it holds tells nobody";
    hover.claimRow(second);
    hover.releaseRow(first);
    EXPECT_TRUE(hover.isRowActive(second)) << "the first row's late release leaves the second its controls";
    EXPECT_FALSE(hover.isRowActive(first));
    EXPECT_EQ(rowNotes, 2);
    hover.releaseRow(sameIndexElsewhere);
    EXPECT_TRUE(hover.isRowActive(second)) << "a row is its section and index, not its index alone";
    hover.releaseRow(second);
    EXPECT_FALSE(hover.row().has_value());
    EXPECT_EQ(rowNotes, 3);

    hover.claimSection(SummarySection::decisions);
    hover.claimSection(SummarySection::topics);
    hover.releaseSection(SummarySection::decisions);
    EXPECT_TRUE(hover.isSectionActive(SummarySection::topics));
    hover.releaseSection(SummarySection::topics);
    EXPECT_FALSE(hover.section().has_value());
    EXPECT_EQ(sectionNotes, 3);
    EXPECT_EQ(rowNotes, 3) << "sections and rows are told apart";
    EXPECT_EQ(overviewNotes, 0);
}

} // namespace
} // namespace vellumo
