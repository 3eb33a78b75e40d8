/*
 * Gives QML the figures and texts of the recording controls by passing each request on to free
 * functions that know nothing of Qt's types. Text goes over as std::string and comes back as
 * QString, while grouped results become maps or lists that QML can read by key or index. The class
 * keeps no state of its own, so the methods can be called in any order. It also sends no change
 * signals: a QML binding asks again only when something it passes as an argument changes.
 */
#include "RecordingLook.h"

#include "recording/RecordingPresentation.h"
#include "recording/WaveformGeometry.h"

namespace vellumo::ui {

// The properties that read these two ratios are CONSTANT, so bindings never hear of a change: the
// values must stay the same for the whole run.
double RecordingLook::micHaloRatio() const { return micButtonHaloRatio; }
double RecordingLook::micFrameRatio() const { return micButtonFrameRatio; }

QVariantMap RecordingLook::micLayers(const QString& state, double level, double average, bool reduceMotion) const
{
    // The state name goes through micButtonStateNamed here, in micIcon and in micLabel, so that
    // one name gives layers, icon and label of the same state.
    const auto layers = micButtonLayers(micButtonStateNamed(state.toStdString()), level, average, reduceMotion);
    // QML looks these keys up by name, and a key renamed here alone would read as undefined there
    // without an error.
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

// The ui:: prefix is needed wherever a free function shares its name with a method: inside the
// class the bare name would find the method itself.
QString RecordingLook::liveSwitchTitle() const { return QString::fromStdString(ui::liveSwitchTitle()); }

QString RecordingLook::liveSwitchDetail(const QString& unavailableReason) const
{
    return QString::fromStdString(ui::liveSwitchDetail(unavailableReason.toStdString()));
}

QString RecordingLook::liveSwitchShort() const { return QString::fromStdString(liveSwitchShortLabel()); }

double RecordingLook::barPitch(double measuredWidth) const { return recordingBarPitch(measuredWidth); }

QString RecordingLook::clockPlaceholder() const { return QString::fromStdString(recordingClockPlaceholder()); }

QString RecordingLook::elapsedLabel(const QString& elapsed) const
{
    return QString::fromStdString(recordingElapsedLabel(elapsed.toStdString()));
}

QString RecordingLook::stopLabel() const { return QString::fromStdString(recordingStopLabel()); }

QVariantMap RecordingLook::stepDot(int index, int step) const
{
    const auto dot = ui::stepDot(index, step);
    return {{QStringLiteral("width"), dot.width}, {QStringLiteral("isCurrent"), dot.isCurrent}};
}

QString RecordingLook::stepLabel(int step, int steps) const { return QString::fromStdString(ui::stepLabel(step, steps)); }

QString RecordingLook::backLabel() const { return QString::fromStdString(ui::backLabel()); }

double RecordingLook::seekFraction(double x, double width) const { return sampleSeekFraction(x, width); }

double RecordingLook::seekStep(double progress, double delta) const { return sampleSeekStep(progress, delta); }

QString RecordingLook::sampleText(const QString& name) const
{
    // Names are matched exactly, case included: "another" gives its text, while "Another" or an
    // unknown name falls through to an empty string.
    if (name == QLatin1String("positionLabel")) return QString::fromStdString(samplePositionLabel());
    if (name == QLatin1String("another")) return QString::fromStdString(sampleAnother());
    return {};
}

QString RecordingLook::sampleToggle(bool isPlaying) const { return QString::fromStdString(sampleToggleLabel(isPlaying)); }

QString RecordingLook::samplePosition(double progress) const { return QString::fromStdString(samplePositionValue(progress)); }

QString RecordingLook::sampleQuote(const QString& text) const { return QString::fromStdString(ui::sampleQuote(text.toStdString())); }

QString RecordingLook::sampleFooter(const QString& meeting, const QString& date) const
{
    return QString::fromStdString(ui::sampleFooter(meeting.toStdString(), date.toStdString()));
}

QString RecordingLook::sampleCount(int index, int total) const { return QString::fromStdString(ui::sampleCount(index, total)); }

QVariantList RecordingLook::listeningBarHeights(double level, const QString& size, double t, bool reduceMotion) const
{
    // Only the exact name "small" picks the small bars; an empty or unknown size gets the regular
    // ones. The time is an argument and no clock is read here, so the caller has to ask again with
    // a new t for each frame.
    const auto heights = ui::listeningBarHeights(level, size == QLatin1String("small") ? ListeningBarsSize::small : ListeningBarsSize::regular,
                                                 t, reduceMotion);
    QVariantList out;
    for (double h : heights)
        out.append(h);
    return out;
}

} // namespace vellumo::ui
