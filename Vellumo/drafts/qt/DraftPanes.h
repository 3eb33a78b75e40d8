#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vellumo {

// The draft panes' fixed measures (`DraftPanes` of Vellumo.Drafts): the placeholder lines of a
// draft being written and how long a copy button says it copied.
class DraftPanes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int copiedHold READ copiedHold CONSTANT)
public:
    using QObject::QObject;

    int copiedHold() const { return 1500; }
    // "emailSubject", "emailBody" or "minutes": one map per line with "kind" ("text",
    // "heading", "bullet", "gap"), "fraction" and "height".
    Q_INVOKABLE QVariantList lines(const QString& pattern) const;
    Q_INVOKABLE double blockHeight(const QString& pattern) const;
    Q_INVOKABLE double barWidth(const QString& kind, double fraction, double width) const;
};

} // namespace vellumo
