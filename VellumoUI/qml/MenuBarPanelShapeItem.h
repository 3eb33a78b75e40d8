#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The tray panel's outline: a rounded body with a small pointed tail rising from its top
// edge towards the tray icon, filled and stroked. The tail's place comes from the panel's
// alignment, its host's inset (when the host knows the icon's place) and the layout
// direction.
class MenuBarPanelShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(MenuBarPanelShape)
    Q_PROPERTY(QVariant hostInset READ hostInset WRITE setHostInset NOTIFY changed)
    Q_PROPERTY(double notchOffset READ notchOffset WRITE setNotchOffset NOTIFY changed)
    Q_PROPERTY(QString alignment READ alignment WRITE setAlignment NOTIFY changed)
    Q_PROPERTY(bool showsTail READ showsTail WRITE setShowsTail NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY changed)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY changed)
    Q_PROPERTY(double tailCentreX READ tailCentreX NOTIFY changed)
public:
    explicit MenuBarPanelShapeItem(QQuickItem* parent = nullptr);

    QVariant hostInset() const { return hostInset_; }
    void setHostInset(const QVariant& inset);
    double notchOffset() const { return notchOffset_; }
    void setNotchOffset(double offset);
    QString alignment() const { return alignment_; }
    void setAlignment(const QString& alignment);
    bool showsTail() const { return showsTail_; }
    void setShowsTail(bool shows);
    bool rightToLeft() const { return rightToLeft_; }
    void setRightToLeft(bool rightToLeft);
    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);
    QColor strokeColor() const { return stroke_; }
    void setStrokeColor(const QColor& color);
    double tailCentreX() const;

    // The outline in a rectangle of the size: the body below the tail's band, and the
    // tail when it is shown and the body has height.
    static QPainterPath outline(QSizeF size, double tailCentreX, bool showsTail, double cornerRadius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QVariant hostInset_;
    double notchOffset_ = 24;
    QString alignment_ = QStringLiteral("trailing");
    bool showsTail_ = true;
    bool rightToLeft_ = false;
    QColor fill_ = Qt::white;
    QColor stroke_ = Qt::transparent;
};

} // namespace vellumo::ui
