#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The Helper installer window's fixed backdrop, 640 x 400: a warm diagonal gradient and a
// curved orange arrow from the first icon slot towards the second.
class HelperInstallerBackgroundItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HelperInstallerBackground)
public:
    explicit HelperInstallerBackgroundItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

} // namespace vellumo::ui
