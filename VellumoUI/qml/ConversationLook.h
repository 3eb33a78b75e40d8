#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The Ask pill's decisions and texts as QML reads them (`ConversationLook`).
class ConversationLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE bool canSubmit(const QString& draft, bool isEnabled, bool isWorking) const;
    // {text, trailing (shortcut, unread, elapsed), trailingText, isSlow, isMachine}.
    Q_INVOKABLE QVariantMap pillLabel(const QString& kind, const QString& question, int elapsedSeconds, bool isSlow, int count) const;
    // The shortcut that opens Ask, in the desktop's own words.
    Q_INVOKABLE QString shortcutHint() const;
    // placeholder, machineDescription, answeringShort, workingLabel, workingValue, submit.
    Q_INVOKABLE QString text(const QString& name) const;
};

} // namespace vellumo::ui
