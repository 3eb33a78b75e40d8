#include "chrome/PageHeaderLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumo::ui {
namespace {

using namespace MeetingHeaderCollapse;

TEST(TranscriptHeaderWidthClass, NarrowsAtTheThreeBoundaries)
{
    using C = TranscriptHeaderWidthClass;
    struct Case {
        double width;
        C cls;
    };
    const Case cases[] = {
        {2000, C::full},
        {560, C::full},
        {559.9, C::withoutParticipants},
        {480, C::withoutParticipants},
        {479.9, C::stackedDate},
        {420, C::stackedDate},
        {419.9, C::actionsCollapsed},
        {0, C::actionsCollapsed},
        {-10, C::actionsCollapsed},
        {std::numeric_limits<double>::quiet_NaN(), C::actionsCollapsed},
        {std::numeric_limits<double>::infinity(), C::full},
    };
    for (const Case& c : cases) EXPECT_EQ(TranscriptHeaderWidth::forWidth(c.width), c.cls) << c.width;
}

TEST(MeetingHeaderCollapse, HeightsAndInsetsFollowTheIdentityBlock)
{
    EXPECT_DOUBLE_EQ(collapsedHeight, verticalInset + controlRowHeight + verticalInset);
    EXPECT_DOUBLE_EQ(expandedHeight(100), 184);
    EXPECT_DOUBLE_EQ(expandedHeight(0), 84);
    EXPECT_DOUBLE_EQ(collapseDistance(100), 128);
    EXPECT_DOUBLE_EQ(collapseDistance(0), 0);
    EXPECT_DOUBLE_EQ(collapseDistance(-5), 0);
    EXPECT_DOUBLE_EQ(contentInset(true, 50), 78);
    EXPECT_DOUBLE_EQ(contentInset(false, 50), 0);
    EXPECT_DOUBLE_EQ(contentInset(true, 0), 0);
}

TEST(MeetingHeaderCollapse, CollapsesAtTheDistanceAndExpandsOnlyBelowTheHysteresis)
{
    struct Case {
        bool collapsed, allowed;
        double scrolled, h;
        bool result;
    };
    const Case cases[] = {
        // h = 100: collapses at 128, stays collapsed down to 104.
        {false, true, 127.9, 100, false},
        {false, true, 128, 100, true},
        {true, true, 104, 100, true},
        {true, true, 103.9, 100, false},
        {true, true, 500, 100, true},
        // h = 20 gives exactly the smallest distance, 48: it can collapse.
        {false, true, 48, 20, true},
        {false, true, 47.9, 20, false},
        {true, true, 24, 20, true},
        {true, true, 23.9, 20, false},
        // Just under: never.
        {false, true, 1000, 19.9, false},
        {true, true, 1000, 19.9, false},
        // Not allowed (a screen reader runs), or no identity block measured: never.
        {false, false, 1000, 100, false},
        {true, false, 1000, 100, false},
        {false, true, 1000, 0, false},
        {false, true, 1000, -4, false},
        {false, true, 1000, std::numeric_limits<double>::quiet_NaN(), false},
        // Unscrolled content never collapses a header that can collapse.
        {false, true, 0, 20, false},
        {true, true, 0, 20, false},
        {true, true, 0, 300, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldCollapse(c.collapsed, c.allowed, c.scrolled, c.h), c.result)
            << c.collapsed << c.allowed << " d=" << c.scrolled << " h=" << c.h;
    }
}

TEST(MeetingHeaderCollapse, ScrolledDistanceStaysWithinTheScrollableRange)
{
    struct Case {
        double y, content, container, top, bottom, distance;
    };
    const Case cases[] = {
        {50, 1000, 400, 0, 0, 50},
        {900, 1000, 400, 0, 0, 600},  // beyond the end: the whole range
        {-30, 1000, 400, 0, 0, 0},    // overscroll at the top
        {200, 300, 400, 0, 0, 0},     // shorter than its container
        {-20, 1000, 400, 20, 10, 0},  // at the top under an inset
        {100, 1000, 400, 20, 10, 120},
        {1000, 1000, 400, 20, 10, 630},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(scrolledDistance(c.y, c.content, c.container, c.top, c.bottom), c.distance) << c.y;
    }
}

TEST(MeetingHeaderCollapse, CompactTitleRoomNeedsNinetySixPoints)
{
    EXPECT_EQ(sideRoom(600, 384), std::optional<double>(96));
    EXPECT_EQ(sideRoom(600, 384.2), std::nullopt);
    EXPECT_EQ(sideRoom(800, 200), std::optional<double>(288));
    EXPECT_EQ(sideRoom(0, 0), std::nullopt);
    EXPECT_EQ(trailingRoom(308, 200), std::optional<double>(96));
    EXPECT_EQ(trailingRoom(307.9, 200), std::nullopt);
    EXPECT_EQ(trailingRoom(900, 300), std::optional<double>(588));
}

} // namespace
} // namespace vellumo::ui
