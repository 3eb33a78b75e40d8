#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The shell and tray components' decisions and texts as QML reads them: the views only
// lay out and bind; every width class, collapse, rail rule, tail position and label comes
// from the tested functions behind these calls.
class ChromeBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Chrome)
    QML_SINGLETON
public:
    using QObject::QObject;

    // Frame
    Q_INVOKABLE bool showsRail(const QString& visibility, double shellWidth, double canvasInset) const;
    Q_INVOKABLE double shellCornerRadius(double canvasInset) const;
    Q_INVOKABLE double scrollOffset(double contentY, double contentHeight, double containerHeight, double topInset,
                                    double bottomInset) const;
    // The colour role that fills the window's backdrop while the window is active or not.
    Q_INVOKABLE QString backdropFillRole(bool windowActive) const;
    // Page header
    Q_INVOKABLE QString headerWidthClass(double width) const;
    Q_INVOKABLE double expandedHeaderHeight(double identityHeight) const;
    Q_INVOKABLE double collapseDistance(double identityHeight) const;
    Q_INVOKABLE bool shouldCollapse(bool collapsed, bool allowed, double scrolled, double identityHeight) const;
    // A compact title's room beside a centred group, or 0 when none is shown.
    Q_INVOKABLE double compactTitleRoom(double width, double groupWidth) const;
    Q_INVOKABLE QString backLabel() const;
    // Tray panel: x of the tail's centre in a drawn panel; hostInset is a number or undefined.
    Q_INVOKABLE double panelTailCentreX(double width, const QVariant& hostInset, double notchOffset,
                                        const QString& alignment, bool rightToLeft) const;
    // Tray panel rows
    Q_INVOKABLE QString statusTitle(const QString& state) const;
    Q_INVOKABLE QString statusMessage(const QString& state) const;
    Q_INVOKABLE QString statusIcon(const QString& state) const;
    // A tray notice's look by its tone ("info", "warning", "error" or "machine"; another text
    // looks as "info"): { icon, iconColor, background, titleColor, messageColor }, colour roles.
    Q_INVOKABLE QVariantMap noticeLook(const QString& tone) const;
    Q_INVOKABLE QString sourceLine(const QVariant& source) const;
    Q_INVOKABLE QString idleMessage(bool recordsAutomatically) const;
    Q_INVOKABLE QString startLabel() const;
    Q_INVOKABLE QString stopLabel() const;
    Q_INVOKABLE QString labelDetail(const QString& label, const QString& detail) const;
    Q_INVOKABLE QString itemLabel(const QString& label, const QVariant& disabledReason, const QVariant& badge) const;
    Q_INVOKABLE QString cancelJob(const QString& jobLabel) const;
    Q_INVOKABLE QString machineWritten() const;
    Q_INVOKABLE QString recordingCardTitle() const;
    Q_INVOKABLE QString recordingCardShow() const;
    // A category tile's count line (empty for none) and spoken name; count is a number or undefined.
    Q_INVOKABLE QString tileCountLine(const QVariant& count) const;
    Q_INVOKABLE QString tileName(const QString& label, const QVariant& count) const;
    Q_INVOKABLE QString markName(const QString& state, const QVariant& elapsed) const;
    // The brand mark's line lengths and the wave's alphas at a phase in cycles.
    Q_INVOKABLE QVariantList glyphWidths() const;
    Q_INVOKABLE QVariantList waveAlphas(double phase) const;
    Q_INVOKABLE QVariantList stillAlphas() const;
};

} // namespace vellumo::ui
