#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The copy the shared controls draw themselves (`Copy` in QML); every call looks the
// text up afresh.
class CopyBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Copy)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString clear() const;
    Q_INVOKABLE QString remove() const;
    Q_INVOKABLE QString dismiss() const;
    Q_INVOKABLE QString on() const;
    Q_INVOKABLE QString off() const;
    Q_INVOKABLE QString labelCount(const QString& label, qint64 count) const;
    Q_INVOKABLE QString editMenu() const;
    Q_INVOKABLE QString undo() const;
    Q_INVOKABLE QString redo() const;
    Q_INVOKABLE QString cut() const;
    Q_INVOKABLE QString copy() const;
    Q_INVOKABLE QString paste() const;
    Q_INVOKABLE QString selectAll() const;
};

} // namespace vellumo::ui
