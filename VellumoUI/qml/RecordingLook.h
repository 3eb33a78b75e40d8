#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The recording components' decisions and texts as QML reads them (`RecordingLook`).
class RecordingLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {glowOpacity, glowScale, ringOpacity, ringScale} of the record button.
    Q_INVOKABLE QVariantMap micLayers(const QString& state, double level, double average, bool reduceMotion) const;
    Q_INVOKABLE QString micIcon(const QString& state) const;
    Q_INVOKABLE double micIconSize(double size) const;
    Q_INVOKABLE QString micLabel(const QString& state, const QString& label) const;
    Q_INVOKABLE QString liveSwitchTitle() const;
    Q_INVOKABLE QString liveSwitchDetail(const QString& unavailableReason) const;
    Q_INVOKABLE QString liveSwitchShort() const;
    // The five listening-bar heights for a level, size and time (seconds since 2001).
    Q_INVOKABLE QVariantList listeningBarHeights(double level, const QString& size, double t, bool reduceMotion) const;
};

} // namespace vellumo::ui
