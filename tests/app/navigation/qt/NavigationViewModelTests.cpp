#include "navigation/qt/NavigationViewModel.h"

#include "navigation/NavigationModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(NavigationViewModel, DrivesTheNavigationByAreaNamesAndIgnoresUnknownOnes)
{
    NavigationModel model;
    NavigationViewModel view(model);
    QSignalSpy area(&view, &NavigationViewModel::areaChanged);
    QSignalSpy meeting(&view, &NavigationViewModel::meetingChanged);
    QSignalSpy detail(&view, &NavigationViewModel::showsMeetingDetailChanged);
    view.openMeeting(QStringLiteral("a"));
    EXPECT_EQ(meeting.size(), 1);
    EXPECT_EQ(detail.size(), 1);
    EXPECT_EQ(area.size(), 0);
    EXPECT_TRUE(view.showsMeetingDetail());
    EXPECT_EQ(view.meeting(), QStringLiteral("a"));
    view.go(QStringLiteral("people"));
    EXPECT_EQ(view.area(), QStringLiteral("people"));
    // Leaving the meetings hides the meeting's page: told through both signals.
    EXPECT_EQ(area.size(), 1);
    EXPECT_FALSE(view.showsMeetingDetail());
    EXPECT_EQ(detail.size(), 2);
    const auto before = area.size() + meeting.size() + detail.size();
    view.go(QStringLiteral("elsewhere"));
    view.openMeeting(QString());
    EXPECT_EQ(area.size() + meeting.size() + detail.size(), before);
    view.go(QStringLiteral("meetings"));
    view.closeMeeting();
    EXPECT_EQ(view.meeting(), QString());
    EXPECT_FALSE(view.showsMeetingDetail());
}

} // namespace
} // namespace vellumo
