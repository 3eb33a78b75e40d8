#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The settings and introduction forms' decisions and texts as QML reads them (`FormsLook`).
class FormsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {monospaced, failureColour, singleLine, contentOpacity, leadingInset, showsLockPill};
    // style: prose, command or failed.
    Q_INVOKABLE QVariantMap settingsRow(const QString& style, bool isDisabled, bool hasReason, bool isIndented) const;
    // {fill, border, borderWidth, tileFill, radioOn, labelOpacity, pressable}; colours are role names.
    Q_INVOKABLE QVariantMap choiceCard(bool isSelected, bool isDisabled) const;
    Q_INVOKABLE double radioDot(double size) const;
    // {isSelected, pickable, radioOpacity, rowOpacity, accessory (readyBadge, actionButton, none), ghostButton, dividerAbove}.
    Q_INVOKABLE QVariantMap toolChoice(const QVariantMap& row, int index, const QVariant& selected) const;
    // state: {kind (notDownloaded, downloading, incomplete, ready, checking), fraction, size, detail}.
    // {status, statusTertiary, progress (-1: none), downloadButton, finishButton, removeButton, lockPills}.
    Q_INVOKABLE QVariantMap modelFileRow(const QVariantMap& state, bool canDownload, bool canRemove, const QVariant& downloadReason,
                                         const QVariant& removeReason) const;
    Q_INVOKABLE QString percent(double fraction) const;
    Q_INVOKABLE QString labelDetail(const QString& label, const QString& detail) const;
    // download, finish, remove, toolReady, connected, throughHelper, disconnect.
    Q_INVOKABLE QString text(const QString& name) const;
    // The keys of a text-editing action (undo, redo, cut, copy, paste, selectAll) as the
    // platform writes its first standard binding ("Ctrl+Z"); empty for another name.
    Q_INVOKABLE QString editKeys(const QString& action) const;
};

} // namespace vellumo::ui
