#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The application icon as the desktop shows it (the gold tile with its lines and, for the
// Helper, its badge), drawn by the same painter as the exported icons, filling the largest
// square of the item, centred.
class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppIconArtwork)
    // "app" or "helper"; anything else draws the app's icon.
    Q_PROPERTY(QString variant READ variant WRITE setVariant NOTIFY variantChanged)
public:
    explicit AppIconItem(QQuickItem* parent = nullptr);

    QString variant() const { return variant_; }
    void setVariant(const QString& variant);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void variantChanged();

private:
    QString variant_ = QStringLiteral("app");
};

} // namespace vellumo::ui
