#include "meetings/MeetingsEmpty.h"

#include "Strings.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

using Presentation = MeetingsEmpty::Presentation;
using Filter = MeetingsEmpty::Filter;

std::string text(const char* key) { return Strings::localized(key, "test"); }

TEST(MeetingsEmpty, OnlyAnEmptyListANoMatchOrAnUnavailableIndexShowsAPanel)
{
    const std::vector<Filter> filters{MeetingsEmpty::None{}, MeetingsEmpty::Query{"budget"}, MeetingsEmpty::Range{"March"},
                                      MeetingsEmpty::QueryAndRange{"budget", "March"}};
    const MeetingListItem row;
    const std::vector<Presentation> silentOnes{
        {Presentation::Items{{&row}}},
        {Presentation::Loading{}},
        {Presentation::Silent{}},
        {Unavailability{Unavailability::ModelMissing{"whisper", 1'500'000'000}}},
        {Unavailability{Unavailability::FeatureOff{"summaries"}}},
        {Unavailability{Unavailability::Busy{"transcription"}}},
        {Unavailability{Unavailability::UnsupportedHardware{}}},
    };
    for (const Filter& filter : filters)
        for (std::size_t i = 0; i < silentOnes.size(); ++i)
            EXPECT_EQ(MeetingsEmpty::decide(silentOnes[i], filter, 12, false, true), std::nullopt) << i;

    const auto index = MeetingsEmpty::decide({Unavailability{Unavailability::IndexUnavailable{}}}, MeetingsEmpty::Query{"x"}, 3, false, false);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->variant, EmptyStateVariant::unavailable);
    EXPECT_EQ(index->action, MeetingsEmpty::Action::rebuildIndex);
    EXPECT_EQ(index->title, text("meetings.indexUnavailable.title"));
    EXPECT_EQ(index->actionLabel, text("meetings.indexUnavailable.action"));

    const auto nothing = MeetingsEmpty::decide({Presentation::Empty{}}, MeetingsEmpty::None{}, 0, false, false);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, (MeetingsEmpty{EmptyStateVariant::nothingYet, text("meetings.empty.title"), text("meetings.empty.message"),
                                       text("meetings.empty.action"), MeetingsEmpty::Action::showMenuBar}));
}

TEST(MeetingsEmpty, NoMatchNamesTheFilterAndAddsTheWordRuleOnlyForSearches)
{
    const std::string unchanged = Strings::plural("meetings.noMatch.unchanged", "test", 12);
    const std::string wordRule = text("meetings.noMatch.wordRule");
    struct Case {
        Presentation presentation;
        Filter filter;
        bool multiWord;
        MeetingsEmpty expected;
    };
    const std::vector<Case> cases{
        {{Presentation::Empty{}}, MeetingsEmpty::Range{"3–9 March"}, true,
         {EmptyStateVariant::noMatch, Strings::format("meetings.noMatch.range.title", "t", {"3–9 March"}),
          unchanged + " " + text("meetings.noMatch.range.instruction"), text("meetings.noMatch.range.action"),
          MeetingsEmpty::Action::clearRange}},
        {{Presentation::NoMatch{"budget review"}}, MeetingsEmpty::None{}, true,
         {EmptyStateVariant::noMatch, Strings::format("meetings.noMatch.query.title", "t", {"budget review"}),
          unchanged + " " + text("meetings.noMatch.query.instruction") + " " + wordRule, text("meetings.noMatch.query.action"),
          MeetingsEmpty::Action::clearSearch}},
        {{Presentation::NoMatch{"budget"}}, MeetingsEmpty::Query{"budget"}, false,
         {EmptyStateVariant::noMatch, Strings::format("meetings.noMatch.query.title", "t", {"budget"}),
          unchanged + " " + text("meetings.noMatch.query.instruction"), text("meetings.noMatch.query.action"),
          MeetingsEmpty::Action::clearSearch}},
        {{Presentation::NoMatch{"budget review"}}, MeetingsEmpty::QueryAndRange{"budget review", "March"}, true,
         {EmptyStateVariant::noMatch, Strings::format("meetings.noMatch.filters.title", "t", {"budget review", "March"}),
          unchanged + " " + text("meetings.noMatch.filters.instruction") + " " + wordRule, text("meetings.noMatch.filters.action"),
          MeetingsEmpty::Action::clearFilters}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(MeetingsEmpty::decide(cases[i].presentation, cases[i].filter, 12, false, cases[i].multiWord), cases[i].expected) << i;

    const auto filters = MeetingsEmpty::noMatch(MeetingsEmpty::QueryAndRange{"budget", "March"}, 12, false, false);
    ASSERT_TRUE(filters);
    EXPECT_LT(filters->title.find("budget"), filters->title.find("March"));
    EXPECT_EQ(filters->message.back(), text("meetings.noMatch.filters.instruction").back());
}

TEST(MeetingsEmpty, TheReassuranceUsesTheCountOnlyWhenItIsKnown)
{
    const auto unknown = MeetingsEmpty::noMatch(MeetingsEmpty::Query{"budget"}, 99, true, false);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->message.rfind(text("meetings.noMatch.unchangedUnknown"), 0), 0u);
    EXPECT_EQ(unknown->message.find("99"), std::string::npos);

    const auto zero = MeetingsEmpty::noMatch(MeetingsEmpty::Query{"budget"}, 0, false, false);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->message.rfind(Strings::plural("meetings.noMatch.unchanged", "t", 0), 0), 0u);
    EXPECT_NE(MeetingsEmpty::noMatch(MeetingsEmpty::Query{"budget"}, 1, false, false)->message, zero->message);

    EXPECT_EQ(MeetingsEmpty::noMatch(MeetingsEmpty::None{}, 5, false, true), std::nullopt);
}

TEST(MeetingsEmpty, ValuesAreEqualOnlyWhenEveryFieldIs)
{
    const MeetingsEmpty base{EmptyStateVariant::noMatch, "T", "M", std::nullopt, std::nullopt};
    EXPECT_EQ(base, base);
    MeetingsEmpty other = base;
    other.actionLabel = "Clear";
    EXPECT_NE(base, other);
    other = base;
    other.action = MeetingsEmpty::Action::clearSearch;
    EXPECT_NE(base, other);
    other = base;
    other.variant = EmptyStateVariant::nothingYet;
    EXPECT_NE(base, other);
}

} // namespace
} // namespace vellumo::ui
