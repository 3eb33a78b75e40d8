#include "tray/qt/MenuBarPanelHost.h"
#include "TrayApplication.h"

#include "live/LiveTranscriptModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vellumo {
namespace {

// The panel hangs where it opened: a change of size (the live transcript switched on) places
// it again at that spot, never where the pointer has gone since, and keeps it on the screen.
TEST(MenuBarPanelHost, APanelThatGrowsStaysWhereItOpenedAndOnTheScreen)
{
    ensureTrayApplication();
    LiveTranscriptModel live;
    MenuBarPanelHost host(live, {});
    ASSERT_TRUE(host.isBuilt());
    QQuickWindow* window = host.window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    // Opened from a tray icon the host cannot place: at the pointer, near the screen's right edge.
    QCursor::setPos(QPoint(area.right() - 10, area.top() + 10));
    host.show(std::nullopt);
    QTest::qWait(50); // the window system applies a move a moment later
    const QPoint opened = window->position();
    EXPECT_LE(opened.x() + window->width(), area.right() + 1) << "the right edge is on the screen";
    EXPECT_GE(opened.x(), area.left());

    QCursor::setPos(QPoint(area.left() + 40, area.bottom() - 40));
    window->setHeight(window->height() + 120);
    QTest::qWait(50);
    EXPECT_EQ(window->position(), opened) << "a taller panel stays under the place it opened at";
    window->setWidth(window->width() + 40);
    QTest::qWait(50);
    EXPECT_LE(window->x() + window->width(), area.right() + 1) << "a wider panel is kept on the screen";
    EXPECT_EQ(window->y(), opened.y());
    host.close();
}

} // namespace
} // namespace vellumo
