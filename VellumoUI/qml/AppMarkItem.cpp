#include "AppMarkItem.h"

#include "AppMarkPainter.h"

namespace vellumo::ui {

AppMarkItem::AppMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &AppMarkItem::changed, this, [this] { update(); });
}

void AppMarkItem::setTile(bool tile)
{
    if (tile_ == tile) return;
    tile_ = tile;
    Q_EMIT changed();
}

void AppMarkItem::setColor(const QColor& color)
{
    if (color_ == color) return;
    color_ = color;
    Q_EMIT changed();
}

void AppMarkItem::setAlphas(const QVariantList& alphas)
{
    if (alphas_ == alphas) return;
    alphas_ = alphas;
    Q_EMIT changed();
}

void AppMarkItem::paint(QPainter* painter)
{
    if (tile_) {
        // The tile keeps the regular mark at every size.
        const double side = std::min(width(), height());
        AppMarkPainter::paintTile(*painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                                  AppIconMark::regular());
        return;
    }
    std::vector<double> alphas;
    for (const QVariant& alpha : alphas_) alphas.push_back(alpha.toDouble());
    const double scale = width() / AppMarkGlyphGeometry::width;
    AppMarkPainter::paintGlyph(*painter, {0, (height() - AppMarkGlyphGeometry::height() * scale) / 2}, scale, color_, alphas);
}

} // namespace vellumo::ui
