#include "ChromeBridge.h"

#include "chrome/AppMarkGeometry.h"
#include "chrome/CategoryTileText.h"
#include "chrome/ChromeBackdrop.h"
#include "chrome/MenuBarPanelGeometry.h"
#include "chrome/MenuBarNotice.h"
#include "chrome/MenuBarStatusCopy.h"
#include "chrome/PageHeaderLayout.h"
#include "chrome/ShellMetrics.h"

namespace vellumo::ui {

namespace {

QString chromeText(const std::string& text) { return QString::fromStdString(text); }

std::optional<std::string> chromeOptional(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}

std::optional<MenuBarStatusState> chromeState(const QString& name) { return MenuBarStatusCopy::stateNamed(name.toStdString()); }

std::optional<long long> chromeCount(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !(number == number)) return std::nullopt;
    return static_cast<long long>(number);
}

QVariantList chromeList(const std::vector<double>& values)
{
    QVariantList result;
    for (double v : values) result.append(v);
    return result;
}

} // namespace

bool ChromeBridge::showsRail(const QString& visibility, double shellWidth, double canvasInset) const
{
    const auto rail = ShellMetrics::railVisibilityNamed(visibility.toStdString());
    return rail && ShellMetrics::showsRail(*rail, shellWidth, canvasInset);
}

QString ChromeBridge::backdropFillRole(bool windowActive) const
{
    const auto configuration = ChromeBackdrop::configuration();
    const auto role = ChromeBackdrop::fillRole(configuration.material,
                                               ChromeBackdrop::drawsActive(configuration.state, windowActive));
    return QString::fromUtf8(role.data(), qsizetype(role.size()));
}

double ChromeBridge::shellCornerRadius(double canvasInset) const { return ShellMetrics::cornerRadius(canvasInset); }

double ChromeBridge::scrollOffset(double contentY, double contentHeight, double containerHeight, double topInset,
                                  double bottomInset) const
{
    return ShellMetrics::scrollOffset(contentY, contentHeight, containerHeight, topInset, bottomInset);
}

QString ChromeBridge::headerWidthClass(double width) const
{
    switch (TranscriptHeaderWidth::forWidth(width)) {
    case TranscriptHeaderWidthClass::full: return QStringLiteral("full");
    case TranscriptHeaderWidthClass::withoutParticipants: return QStringLiteral("withoutParticipants");
    case TranscriptHeaderWidthClass::stackedDate: return QStringLiteral("stackedDate");
    case TranscriptHeaderWidthClass::actionsCollapsed: break;
    }
    return QStringLiteral("actionsCollapsed");
}

double ChromeBridge::expandedHeaderHeight(double identityHeight) const
{
    return MeetingHeaderCollapse::expandedHeight(identityHeight);
}

double ChromeBridge::collapseDistance(double identityHeight) const
{
    return MeetingHeaderCollapse::collapseDistance(identityHeight);
}

bool ChromeBridge::shouldCollapse(bool collapsed, bool allowed, double scrolled, double identityHeight) const
{
    return MeetingHeaderCollapse::shouldCollapse(collapsed, allowed, scrolled, identityHeight);
}

double ChromeBridge::compactTitleRoom(double width, double groupWidth) const
{
    return MeetingHeaderCollapse::sideRoom(width, groupWidth).value_or(0);
}

QString ChromeBridge::backLabel() const { return chromeText(MenuBarStatusCopy::back()); }

double ChromeBridge::panelTailCentreX(double width, const QVariant& hostInset, double notchOffset,
                                      const QString& alignment, bool rightToLeft) const
{
    std::optional<double> host;
    if (hostInset.isValid() && !hostInset.isNull()) host = hostInset.toDouble();
    const auto side = MenuBarPanelAnchor::alignmentNamed(alignment.toStdString()).value_or(MenuBarPanelAlignment::trailing);
    return MenuBarPanelAnchor::tailCentreX(width, MenuBarPanelAnchor::tailCentreInset(host, notchOffset),
                                           MenuBarPanelAnchor::isLeading(side, rightToLeft), rightToLeft);
}

QString ChromeBridge::statusTitle(const QString& name) const
{
    const auto s = chromeState(name);
    return s ? chromeText(MenuBarStatusCopy::defaultTitle(*s)) : QString();
}

QString ChromeBridge::statusMessage(const QString& name) const
{
    const auto s = chromeState(name);
    return s ? chromeText(MenuBarStatusCopy::defaultMessage(*s).value_or(std::string())) : QString();
}

QString ChromeBridge::statusIcon(const QString& name) const
{
    const auto s = chromeState(name);
    return s ? chromeText(MenuBarStatusCopy::icon(*s).value_or(std::string())) : QString();
}

QVariantMap ChromeBridge::noticeLook(const QString& tone) const
{
    const auto look = MenuBarNotice::look(MenuBarNotice::toneFromRawValue(tone.toStdString()).value_or(MenuBarNotice::Tone::info));
    const auto text = [](std::string_view v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); };
    return {{"icon", text(look.icon)}, {"iconColor", text(look.iconColor)}, {"background", text(look.background)},
            {"titleColor", text(look.titleColor)}, {"messageColor", text(look.messageColor)}};
}

QString ChromeBridge::sourceLine(const QVariant& source) const { return chromeText(MenuBarStatusCopy::sourceLine(chromeOptional(source))); }

QString ChromeBridge::idleMessage(bool recordsAutomatically) const
{
    return chromeText(MenuBarStatusCopy::idleMessage(recordsAutomatically).value_or(std::string()));
}

QString ChromeBridge::startLabel() const { return chromeText(MenuBarStatusCopy::startLabel()); }

QString ChromeBridge::stopLabel() const { return chromeText(MenuBarStatusCopy::stopLabel()); }

QString ChromeBridge::labelDetail(const QString& label, const QString& detail) const
{
    return chromeText(MenuBarStatusCopy::labelDetail(label.toStdString(), detail.toStdString()));
}

QString ChromeBridge::itemLabel(const QString& label, const QVariant& disabledReason, const QVariant& badge) const
{
    std::optional<long long> count;
    if (badge.isValid() && !badge.isNull()) count = badge.toLongLong();
    return chromeText(MenuBarStatusCopy::itemAccessibilityLabel(label.toStdString(), chromeOptional(disabledReason), count));
}

QString ChromeBridge::cancelJob(const QString& jobLabel) const { return chromeText(MenuBarStatusCopy::cancelJob(jobLabel.toStdString())); }

QString ChromeBridge::recordingCardTitle() const { return chromeText(MenuBarStatusCopy::recordingCardTitle()); }

QString ChromeBridge::recordingCardShow() const { return chromeText(MenuBarStatusCopy::recordingCardShow()); }

QString ChromeBridge::machineWritten() const { return chromeText(MenuBarStatusCopy::machineWritten()); }

QString ChromeBridge::markName(const QString& markState, const QVariant& elapsed) const
{
    return chromeText(MenuBarStatusCopy::markName(markState.toStdString(), chromeOptional(elapsed)));
}

QVariantList ChromeBridge::glyphWidths() const { return chromeList(AppMarkGlyphGeometry::widths()); }

QVariantList ChromeBridge::waveAlphas(double phase) const { return chromeList(MenuBarMarkWave::alphas(phase)); }

QVariantList ChromeBridge::stillAlphas() const { return chromeList(AppMarkGlyphGeometry::stillAlphas()); }

QString ChromeBridge::tileCountLine(const QVariant& count) const
{
    return chromeText(CategoryTileText::countLine(chromeCount(count)).value_or(std::string()));
}

QString ChromeBridge::tileName(const QString& label, const QVariant& count) const
{
    return chromeText(CategoryTileText::accessibilityText(label.toStdString(), chromeCount(count)));
}

} // namespace vellumo::ui
