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

TEST(NavigationViewModel, TheRecordersLastPlaceOpensTheFinishedMeetingThere)
{
    const auto place = [](const char* session, double startMs, bool atBottom) {
        return QVariant(QVariantMap{{QStringLiteral("session"), QString::fromUtf8(session)},
                                    {QStringLiteral("startMs"), startMs},
                                    {QStringLiteral("placement"), QStringLiteral("handover")},
                                    {QStringLiteral("atBottom"), atBottom}});
    };
    struct Case {
        const char* what;
        std::vector<QVariant> reports;
        QVariant expected; // the stop handover's {startMs, atBottom}, or nothing
    };
    const std::vector<Case> cases = {
        {"the last report counts", {place("m", 8000, true), place("m", 4000, false)}, place("m", 4000, false)},
        {"read at the newest line", {place("m", 12000, true)}, place("m", 12000, true)},
        {"an empty report clears the place", {place("m", 4000, false), QVariant()}, QVariant()},
        {"another meeting's place is not used", {place("other", 4000, false)}, QVariant()},
        {"a place without a time is dropped", {QVariant(QVariantMap{{QStringLiteral("session"), QStringLiteral("m")}})},
         QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NavigationModel model;
        NavigationViewModel view(model);
        QSignalSpy handover(&view, &NavigationViewModel::stopHandoverChanged);
        model.showRecorder(std::string("m"));
        for (const auto& report : c.reports) view.setRecorderPlace(report);
        EXPECT_EQ(handover.size(), 0) << "a report tells nobody";
        model.closeRecorder(std::string("m"));
        EXPECT_EQ(view.meeting(), QStringLiteral("m"));
        const auto got = view.stopHandover().toMap();
        if (!c.expected.isValid()) {
            EXPECT_FALSE(view.stopHandover().isValid());
            continue;
        }
        const auto want = c.expected.toMap();
        EXPECT_EQ(handover.size(), 1);
        EXPECT_EQ(got.value(QStringLiteral("session")).toString(), QStringLiteral("m"));
        EXPECT_EQ(got.value(QStringLiteral("startMs")).toLongLong(), want.value(QStringLiteral("startMs")).toLongLong());
        EXPECT_EQ(got.value(QStringLiteral("atBottom")).toBool(), want.value(QStringLiteral("atBottom")).toBool());
        EXPECT_EQ(got.value(QStringLiteral("placement")).toString(), QStringLiteral("handover"));
        EXPECT_FALSE(got.value(QStringLiteral("request")).toString().isEmpty());
        view.clearStopHandover();
        EXPECT_FALSE(view.stopHandover().isValid());
        EXPECT_EQ(handover.size(), 2);
    }
}

} // namespace
} // namespace vellumo
