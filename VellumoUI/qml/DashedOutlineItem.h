#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// A rounded outline stroked inside its edge with a 4-on, 3-off dash, which a Rectangle's
// border cannot draw.
class DashedOutlineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(DashedOutline)
    Q_PROPERTY(double radius MEMBER radius_ NOTIFY changed)
    Q_PROPERTY(double lineWidth MEMBER lineWidth_ NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
public:
    explicit DashedOutlineItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    double radius_ = 6;
    double lineWidth_ = 1.5;
    QColor color_ = Qt::gray;
};

} // namespace vellumo::ui
