#include "DashedOutlineItem.h"

#include <QPainter>

namespace vellumo::ui {

DashedOutlineItem::DashedOutlineItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &DashedOutlineItem::changed, this, [this] { update(); });
}

void DashedOutlineItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, lineWidth_);
    // Dash lengths are in line widths: 4 and 3 points.
    pen.setDashPattern({4 / lineWidth_, 3 / lineWidth_});
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    const double half = lineWidth_ / 2;
    painter->drawRoundedRect(QRectF(half, half, width() - lineWidth_, height() - lineWidth_), radius_ - half,
                             radius_ - half);
}

} // namespace vellumo::ui
