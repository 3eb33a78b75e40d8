#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// Flows its children left to right into lines at their implicit sizes, each child centred
// vertically in its line (what QML's Flow cannot do). Without a width of its own it asks
// for one line; given a width, it breaks its lines for that width and asks for their height.
class WrappingRowItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(WrappingRow)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit WrappingRowItem(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);
    qreal spacing_ = 0;
};

} // namespace vellumo::ui
