#include "MenuBarPanelShapeItem.h"

#include "chrome/MenuBarPanelGeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace vellumo::ui {

MenuBarPanelShapeItem::MenuBarPanelShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &MenuBarPanelShapeItem::changed, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, &MenuBarPanelShapeItem::changed);
}

void MenuBarPanelShapeItem::setHostInset(const QVariant& inset)
{
    if (hostInset_ == inset) return;
    hostInset_ = inset;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setNotchOffset(double offset)
{
    if (notchOffset_ == offset) return;
    notchOffset_ = offset;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setAlignment(const QString& alignment)
{
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setShowsTail(bool shows)
{
    if (showsTail_ == shows) return;
    showsTail_ = shows;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setRightToLeft(bool rightToLeft)
{
    if (rightToLeft_ == rightToLeft) return;
    rightToLeft_ = rightToLeft;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setFillColor(const QColor& color)
{
    if (fill_ == color) return;
    fill_ = color;
    Q_EMIT changed();
}

void MenuBarPanelShapeItem::setStrokeColor(const QColor& color)
{
    if (stroke_ == color) return;
    stroke_ = color;
    Q_EMIT changed();
}

double MenuBarPanelShapeItem::tailCentreX() const
{
    std::optional<double> host;
    if (hostInset_.isValid() && !hostInset_.isNull()) host = hostInset_.toDouble();
    const auto side = MenuBarPanelAnchor::alignmentNamed(alignment_.toStdString()).value_or(MenuBarPanelAlignment::trailing);
    return MenuBarPanelAnchor::tailCentreX(width(), MenuBarPanelAnchor::tailCentreInset(host, notchOffset_),
                                           MenuBarPanelAnchor::isLeading(side, rightToLeft_), rightToLeft_);
}

QPainterPath MenuBarPanelShapeItem::outline(QSizeF size, double c, bool showsTail, double cornerRadius)
{
    const double t = showsTail ? MenuBarPanelAnchor::tailHeight : 0;
    const QRectF body(0, t, size.width(), size.height() - t);
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    if (!showsTail || !(body.height() > 0)) return path;
    // The tail's foot reaches 4 points into the body, so the union has no seam.
    QPainterPath tail;
    tail.moveTo(c - 8, 12);
    tail.lineTo(c - 8, 8);
    tail.quadTo(c - 3.36, 1.44, c, 0);
    tail.quadTo(c + 3.36, 1.44, c + 8, 8);
    tail.lineTo(c + 8, 12);
    tail.closeSubpath();
    return path.united(tail);
}

void MenuBarPanelShapeItem::paint(QPainter* painter)
{
    const QPainterPath path = outline(size(), tailCentreX(), showsTail_, MenuBarPanelAnchor::cornerRadius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill_);
    // The stroke is centred on the outline; inset by half a point so it is not cut at the
    // item's edge.
    QPen pen(stroke_, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->translate(0.5, 0.5);
    painter->scale((width() - 1) / std::max(1.0, width()), (height() - 1) / std::max(1.0, height()));
    painter->drawPath(path);
}

} // namespace vellumo::ui
