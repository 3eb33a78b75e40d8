#include "StatusItemIcon.h"

#include <QPainter>
#include <QPixmap>

namespace vellumo {

QIcon StatusItemIcon::idle()
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x3b, 0x3f, 0x4a));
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
