#include "HelperInstallerBackgroundItem.h"

#include "qml/ThemeGroups.h"
#include "chrome/HelperInstallerBackground.h"
#include "tokens/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vellumo::ui {

HelperInstallerBackgroundItem::HelperInstallerBackgroundItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(HelperInstallerBackground::canvasWidth, HelperInstallerBackground::canvasHeight);
    setAcceptedMouseButtons(Qt::NoButton);
}

void HelperInstallerBackgroundItem::paint(QPainter* painter)
{
    using namespace HelperInstallerBackground;
    painter->setRenderHint(QPainter::Antialiasing);
    const double w = canvasWidth;
    const double h = canvasHeight;
    QLinearGradient gradient(0.25 * w, 0.07 * h, 0.75 * w, 0.93 * h);
    gradient.setColorAt(0, toQColor(Palette::paper));
    gradient.setColorAt(0.55, toQColor(Palette::paperShade));
    gradient.setColorAt(1, toQColor(Palette::paperDeep));
    painter->fillRect(QRectF(0, 0, w, h), gradient);

    const Arrow a = arrow(arrowFrom, arrowTo);
    QPainterPath path;
    path.moveTo(a.from.x, a.from.y);
    path.quadTo(a.control.x, a.control.y, a.to.x, a.to.y);
    path.moveTo(a.to.x, a.to.y);
    path.lineTo(a.headLeft.x, a.headLeft.y);
    path.moveTo(a.to.x, a.to.y);
    path.lineTo(a.headRight.x, a.headRight.y);
    QPen pen(toQColor(Palette::coral600), 5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

} // namespace vellumo::ui
