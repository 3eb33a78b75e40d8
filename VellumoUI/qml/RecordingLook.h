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

    Q_PROPERTY(double micHaloRatio READ micHaloRatio CONSTANT)
    Q_PROPERTY(double micFrameRatio READ micFrameRatio CONSTANT)
public:
    // The record button's halo and frame, each as a multiple of its face.
    double micHaloRatio() const;
    double micFrameRatio() const;
    // {glowOpacity, glowScale, ringOpacity, ringScale} of the record button.
    Q_INVOKABLE QVariantMap micLayers(const QString& state, double level, double average, bool reduceMotion) const;
    Q_INVOKABLE QString micIcon(const QString& state) const;
    Q_INVOKABLE double micIconSize(double size) const;
    Q_INVOKABLE QString micLabel(const QString& state, const QString& label) const;
    Q_INVOKABLE QString liveSwitchTitle() const;
    Q_INVOKABLE QString liveSwitchDetail(const QString& unavailableReason) const;
    Q_INVOKABLE QString liveSwitchShort() const;
    Q_INVOKABLE double barPitch(double measuredWidth) const;
    Q_INVOKABLE QString clockPlaceholder() const;
    Q_INVOKABLE QString elapsedLabel(const QString& elapsed) const;
    Q_INVOKABLE QString stopLabel() const;
    // {width, isCurrent} of page dot `index` when `step` is current.
    Q_INVOKABLE QVariantMap stepDot(int index, int step) const;
    Q_INVOKABLE QString stepLabel(int step, int steps) const;
    Q_INVOKABLE QString backLabel() const;
    // The voice sample card.
    Q_INVOKABLE double seekFraction(double x, double width) const;
    Q_INVOKABLE double seekStep(double progress, double delta) const;
    // positionLabel, another; toggle uses `isPlaying`.
    Q_INVOKABLE QString sampleText(const QString& name) const;
    Q_INVOKABLE QString sampleToggle(bool isPlaying) const;
    Q_INVOKABLE QString samplePosition(double progress) const;
    Q_INVOKABLE QString sampleQuote(const QString& text) const;
    Q_INVOKABLE QString sampleFooter(const QString& meeting, const QString& date) const;
    Q_INVOKABLE QString sampleCount(int index, int total) const;
    // The five listening-bar heights for a level, size and time (seconds since 2001).
    Q_INVOKABLE QVariantList listeningBarHeights(double level, const QString& size, double t, bool reduceMotion) const;
};

} // namespace vellumo::ui
