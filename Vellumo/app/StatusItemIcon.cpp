#include "app/StatusItemIcon.h"
#include "app/MenuBarPresentation.h"
#include "tokens/Palette.h"

#include <QPainter>
#include <QPixmap>

namespace vellumo {

QIcon StatusItemIcon::idle() { return drawn(QColor(0x3b, 0x3f, 0x4a)); }

QIcon StatusItemIcon::forPresentation(const MenuBarPresentation& presentation)
{
    const auto qt = [](ui::Color c) { return QColor(c.red, c.green, c.blue); };
    if (presentation.state.recording()) return drawn(qt(ui::Palette::red));
    if (presentation.state.blocked()) return drawn(qt(ui::Palette::amber600));
    return idle();
}

QIcon StatusItemIcon::drawn(const QColor& disc)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(0, 0, side, side));
        // Five level bars: the recorder's mark.
        const double heights[] = {0.30, 0.55, 0.80, 0.55, 0.30};
        const double barWidth = side * 0.09;
        const double gap = side * 0.06;
        const double total = 5 * barWidth + 4 * gap;
        double x = (side - total) / 2;
        painter.setBrush(Qt::white);
        for (double height : heights) {
            const double h = side * height * 0.7;
            painter.drawRoundedRect(QRectF(x, (side - h) / 2, barWidth, h), barWidth / 2, barWidth / 2);
            x += barWidth + gap;
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vellumo
