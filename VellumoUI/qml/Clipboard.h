#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// Copies text to the system clipboard and announces it to assistive technology through
// `announced` (the window's status item speaks it).
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // False, and nothing written, for text that is empty or only white space.
    Q_INVOKABLE bool copy(const QString& text, const QString& announcement);
    // Writes the HTML and its plain-text alternative; only the plain text decides.
    Q_INVOKABLE bool copyRich(const QString& html, const QString& plain, const QString& announcement);
    Q_INVOKABLE void announce(const QString& text);

Q_SIGNALS:
    void announced(const QString& text);
};

} // namespace vellumo::ui
