#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// Paints the brand mark: the bare glyph (its lines at the given alphas, scaled to the
// item's width) or the gold tile with its lines, filling the item.
class AppMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppMarkPaint)
    Q_PROPERTY(bool tile READ tile WRITE setTile NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QVariantList alphas READ alphas WRITE setAlphas NOTIFY changed)
public:
    explicit AppMarkItem(QQuickItem* parent = nullptr);

    bool tile() const { return tile_; }
    void setTile(bool tile);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QVariantList alphas() const { return alphas_; }
    void setAlphas(const QVariantList& alphas);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    bool tile_ = false;
    QColor color_ = Qt::black;
    QVariantList alphas_;
};

} // namespace vellumo::ui
