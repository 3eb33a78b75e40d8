#include "RecordingLook.h"

#include "recording/RecordingPresentation.h"
#include "recording/WaveformGeometry.h"

namespace vellumo::ui {

QVariantMap RecordingLook::micLayers(const QString& state, double level, double average, bool reduceMotion) const
{
    const auto layers = micButtonLayers(micButtonStateNamed(state.toStdString()), level, average, reduceMotion);
    return {{QStringLiteral("glowOpacity"), layers.glowOpacity},
            {QStringLiteral("glowScale"), layers.glowScale},
            {QStringLiteral("ringOpacity"), layers.ringOpacity},
            {QStringLiteral("ringScale"), layers.ringScale}};
}

QString RecordingLook::micIcon(const QString& state) const
{
    return QString::fromStdString(micButtonIcon(micButtonStateNamed(state.toStdString())));
}

double RecordingLook::micIconSize(double size) const { return micButtonIconSize(size); }

QString RecordingLook::micLabel(const QString& state, const QString& label) const
{
    return QString::fromStdString(micButtonLabel(micButtonStateNamed(state.toStdString()), label.toStdString()));
}

QString RecordingLook::liveSwitchTitle() const { return QString::fromStdString(ui::liveSwitchTitle()); }

QString RecordingLook::liveSwitchDetail(const QString& unavailableReason) const
{
    return QString::fromStdString(ui::liveSwitchDetail(unavailableReason.toStdString()));
}

QString RecordingLook::liveSwitchShort() const { return QString::fromStdString(liveSwitchShortLabel()); }

QVariantList RecordingLook::listeningBarHeights(double level, const QString& size, double t, bool reduceMotion) const
{
    const auto heights = ui::listeningBarHeights(level, size == QLatin1String("small") ? ListeningBarsSize::small : ListeningBarsSize::regular,
                                                 t, reduceMotion);
    QVariantList out;
    for (double h : heights)
        out.append(h);
    return out;
}

} // namespace vellumo::ui
