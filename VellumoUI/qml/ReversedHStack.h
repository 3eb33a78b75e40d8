#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// A horizontal stack that lays its visible children out in reverse declared order from
// its leading edge, each at its implicit (ideal) size and centred vertically. Its own
// implicit size is the children's widths and gaps, and the tallest child.
class ReversedHStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit ReversedHStack(QQuickItem* parent = nullptr);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void watch(QQuickItem* child);
    double spacing_ = 0;
};

} // namespace vellumo::ui
