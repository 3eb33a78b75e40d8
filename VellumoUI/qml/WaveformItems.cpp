/*
 * Paints sound levels as rows of rounded bars in Qt Quick items. Property setters emit a change
 * signal, which the constructors connect to update(), so a later paint() picks up the new state.
 * The waveform items share brushes, tone and a frame counter through their base, and take bar
 * positions from geometry functions outside these classes. The two animated items also run a 16 ms
 * timer, started and stopped in updateAnimation() from visibility, window and motion settings. The
 * listening bars keep two samples and draw heights between them.
 */
#include "WaveformItems.h"

#include "recording/WaveformGeometry.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <ctime>
#include <limits>

namespace vellumo::ui {

namespace {

// A name that waveformToneNamed() does not know falls back to the gradient tone, so a misspelt
// tone from QML still paints.
WaveformTone toneOf(const QString& name)
{
    return waveformToneNamed(name.toStdString()).value_or(WaveformTone::gradient);
}

// The corner radius is half the bar width, which rounds the ends into a capsule: a bar 3 wide gets
// a radius of 1.5. The callers set Qt::NoPen first, otherwise each bar would gain an outline.
void fillBar(QPainter* painter, const WaveformBar& bar, const QBrush& brush)
{
    const double radius = bar.width / 2;
    painter->setBrush(brush);
    painter->drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), radius, radius);
}

// Levels as QML hands them over: numbers, anything else counting as silence.
std::vector<double> levelsFrom(const QVariantList& list)
{
    std::vector<double> levels;
    levels.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& value : list) {
        bool ok = false;
        const double level = value.toDouble(&ok);
        // A value that fails to convert still takes a slot, so later levels keep their positions:
        // "x", 0.5 becomes 0, 0.5.
        levels.push_back(ok ? level : 0.0);
    }
    return levels;
}

QVariantList levelsOf(const std::vector<double>& levels)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(levels.size()));
    for (double level : levels)
        list.append(level);
    return list;
}

} // namespace

WaveformPaintItem::WaveformPaintItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &WaveformPaintItem::paintChanged, this, [this] { update(); });
}

// Moving the item without resizing it needs no repaint, so sizes are compared and positions
// ignored.
void WaveformPaintItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The bars spread over the size: a new size is a new picture.
    if (newGeometry.size() != oldGeometry.size()) update();
}

void WaveformPaintItem::setTone(const QString& tone)
{
    if (tone_ == tone) return;
    tone_ = tone;
    Q_EMIT paintChanged();
}

void WaveformPaintItem::setBarWidth(double width)
{
    if (barWidth_ == width) return;
    barWidth_ = width;
    Q_EMIT paintChanged();
}

void WaveformPaintItem::setGap(double gap)
{
    if (gap_ == gap) return;
    gap_ = gap;
    Q_EMIT paintChanged();
}

QBrush WaveformPaintItem::litBrush(double width) const
{
    switch (toneOf(tone_)) {
    case WaveformTone::gradient: {
        // The gradient runs across the whole item, not each bar, so one sweep passes through the
        // row: a bar in the middle takes an even mix of both colours. The lower bound of 1 keeps
        // the gradient from having zero length in an item with no width.
        QLinearGradient gradient(0, 0, std::max(width, 1.0), 0);
        gradient.setColorAt(0, counterColor_);
        gradient.setColorAt(1, accentColor_);
        return gradient;
    }
    case WaveformTone::coral: return accentColor_;
    case WaveformTone::counter: return counterColor_;
    case WaveformTone::onHero: return heroStrongColor_;
    }
    return accentColor_;
}

QColor WaveformPaintItem::playheadColor() const { return toneOf(tone_) == WaveformTone::onHero ? heroStrongColor_ : accentColor_; }

// Each paint() calls this at its end. framePainted is not connected to update(), so counting a
// frame does not request another one.
void WaveformPaintItem::countFrame()
{
    ++framesPainted_;
    Q_EMIT framePainted();
}

WaveformCanvas::WaveformCanvas(QQuickItem* parent) : WaveformPaintItem(parent) {}

QVariantList WaveformCanvas::levels() const { return levelsOf(levels_); }

void WaveformCanvas::setLevels(const QVariantList& levels)
{
    auto next = levelsFrom(levels);
    // Setting an equal list again neither signals nor repaints; the comparison covers the
    // converted numbers.
    if (levels_ == next) return;
    levels_ = std::move(next);
    Q_EMIT paintChanged();
}

void WaveformCanvas::setProgress(double progress)
{
    if (progress_ == progress) return;
    progress_ = progress;
    Q_EMIT paintChanged();
}

void WaveformCanvas::paint(QPainter* painter)
{
    const auto picture = waveformPicture(levels_, toneOf(tone_), progress_, width(), height(), barWidth_, gap_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QBrush lit = litBrush(width());
    for (const auto& bar : picture.bars) {
        switch (bar.paint) {
        case WaveformBar::Paint::lit: fillBar(painter, bar, lit); break;
        case WaveformBar::Paint::accent: fillBar(painter, bar, heroDeepColor_); break;
        case WaveformBar::Paint::unlit: fillBar(painter, bar, unlitColor_); break;
        }
    }
    // The playhead is drawn after the bars so that it lies on top of them. Its alpha is scaled,
    // not replaced, so a translucent theme colour stays translucent: 0.5 becomes 0.45.
    if (picture.playhead) {
        QColor colour = playheadColor();
        colour.setAlphaF(colour.alphaF() * 0.9);
        painter->setBrush(colour);
        painter->drawRoundedRect(QRectF(picture.playhead->x, 0, picture.playhead->width, picture.playhead->height), 0.75, 0.75);
    }
    countFrame();
}

LiveWaveformCanvas::LiveWaveformCanvas(QQuickItem* parent) : WaveformPaintItem(parent)
{
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(16); // about one display frame at 60 Hz
    connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
}

double LiveWaveformCanvas::uptimeMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds both become milliseconds: 12 s and 500,000,000 ns give 12,500.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

QVariantList LiveWaveformCanvas::levels() const { return levelsOf(levels_); }

// Unlike WaveformCanvas, this signals on every assignment, even when the levels are equal.
void LiveWaveformCanvas::setLevels(const QVariantList& levels)
{
    levels_ = levelsFrom(levels);
    Q_EMIT paintChanged();
}

void LiveWaveformCanvas::setRunning(bool running)
{
    if (running_ == running) return;
    running_ = running;
    updateAnimation();
}

void LiveWaveformCanvas::setReduceMotion(bool reduce)
{
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    updateAnimation();
    // runningChanged is not connected to update(), so the switch between still and scrolling bars
    // asks for its repaint here, even when the timer state did not change.
    update();
}

void LiveWaveformCanvas::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Showing, hiding, or entering or leaving a window can change whether frames are needed, so
    // the timer is checked again.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) updateAnimation();
}

void LiveWaveformCanvas::updateAnimation()
{
    const bool animate = running_ && !reduceMotion_ && isVisible() && window();
    // The timer itself holds the animation state. Returning early when it already matches avoids
    // restarting the interval, and signalling after the change lets readers of `animating` see the
    // new value.
    if (animate == frameTimer_.isActive()) return;
    if (animate)
        frameTimer_.start();
    else
        frameTimer_.stop();
    Q_EMIT runningChanged();
}

void LiveWaveformCanvas::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const auto tone = toneOf(tone_);
    const std::optional<double> pitch = pitch_ > 0 ? std::optional<double>(pitch_) : std::nullopt;
    // The still picture needs no clock: progress 1 is passed as the playback position, and the
    // method returns before any tape timing is worked out.
    if (reduceMotion_) {
        const auto still = waveformPicture(stillTapeBars(levels_, width(), pitch), tone, 1, width(), height(), barWidth_, gap_);
        const QBrush lit = litBrush(width());
        for (const auto& bar : still.bars)
            fillBar(painter, bar, bar.paint == WaveformBar::Paint::accent ? QBrush(heroDeepColor_) : lit);
        countFrame();
        return;
    }
    LevelTape tape;
    tape.level = level_;
    tape.bars = levels_;
    tape.partial = partial_;
    // Converting a negative double to an unsigned integer is undefined in C++, so values of 0 or
    // below become 0 before the cast.
    tape.barIndex = barIndex_ > 0 ? static_cast<std::uint64_t>(barIndex_) : 0;
    tape.committedAtUptimeNanos = committedAtUptimeMs_ > 0 ? static_cast<std::uint64_t>(committedAtUptimeMs_ * 1e6) : 0;
    const double nowMs = clockOverrideMs_ >= 0 ? clockOverrideMs_ : uptimeMs();
    // Milliseconds become nanoseconds here, as for the commit time: 1,500 ms gives 1,500,000,000.
    // Both times must come from the same clock, because the scroll position depends on their
    // distance.
    const auto picture = liveWaveformPicture(tape, tone, static_cast<std::uint64_t>(nowMs * 1e6), width(), height(), barWidth_, gap_, pitch);
    const QBrush lit = litBrush(width());
    for (const auto& bar : picture.bars) {
        painter->setOpacity(bar.opacity);
        fillBar(painter, bar, bar.paint == WaveformBar::Paint::accent ? QBrush(heroDeepColor_) : lit);
    }
    // Bars carry their own opacity, so it is reset before the cursor, which would otherwise
    // inherit that of the last bar.
    painter->setOpacity(1);
    if (picture.cursor) {
        painter->setBrush(playheadColor());
        painter->drawRoundedRect(QRectF(picture.cursor->x, picture.cursor->y, picture.cursor->width, picture.cursor->height), 0.75, 0.75);
    }
    countFrame();
}

ListeningBarsCanvas::ListeningBarsCanvas(QQuickItem* parent)
    : QQuickPaintedItem(parent), timeOverride_(std::numeric_limits<double>::quiet_NaN())
{
    setAntialiasing(true);
    // A frame's time: the bars take a new sample every interval and glide to it in between.
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    // tick() and paint() read elapsed time from this clock, so it must run before the first of
    // them.
    clock_.start();
    connect(this, &ListeningBarsCanvas::changed, this, [this] { update(); });
    applySize();
}

void ListeningBarsCanvas::setSize(const QString& size)
{
    if (size_ == size) return;
    size_ = size;
    applySize();
    Q_EMIT changed();
}

void ListeningBarsCanvas::applySize()
{
    const auto geometry = listeningBarsGeometry(size_ == QLatin1String("small") ? ListeningBarsSize::small : ListeningBarsSize::regular);
    // Five bars have four gaps between them: a bar width of 3 and a spacing of 2 would give 15 + 8
    // = 23.
    setImplicitWidth(5 * geometry.barWidth + 4 * geometry.spacing);
    setImplicitHeight(geometry.rowHeight);
}

void ListeningBarsCanvas::setReduceMotion(bool reduce)
{
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    updateAnimation();
    // updateAnimation() signals when the timer starts or stops; this signal also covers a hidden
    // item, whose timer stays stopped.
    Q_EMIT changed();
}

void ListeningBarsCanvas::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) updateAnimation();
}

void ListeningBarsCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void ListeningBarsCanvas::updateAnimation()
{
    // Under reduced motion every redraw would give the same still heights: the timer rests.
    const bool animate = !reduceMotion_ && isVisible() && window();
    if (animate == timer_.isActive()) return;
    if (animate) {
        sampledAt_ = -1; // a fresh start glides from nothing stale
        timer_.start();
    } else {
        timer_.stop();
    }
    Q_EMIT changed();
}

std::array<double, 5> ListeningBarsCanvas::sampledHeights() const
{
    const auto size = size_ == QLatin1String("small") ? ListeningBarsSize::small : ListeningBarsSize::regular;
    // NaN is unequal even to itself, so the unset override is detected with std::isnan rather than
    // a comparison.
    const double t = std::isnan(timeOverride_) ? secondsSinceReferenceDate(QDateTime::currentMSecsSinceEpoch()) : timeOverride_;
    return listeningBarHeights(level_, size, reduceMotion_ ? 0 : t, reduceMotion_);
}

void ListeningBarsCanvas::tick()
{
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    if (sampledAt_ < 0 || now - sampledAt_ >= listeningBarsInterval) {
        // A new glide sets out from the height reached so far, so bars do not jump when the target
        // changes. This must come before glideTo_ and sampledAt_ are overwritten, since it reads
        // the old values. On the first tick both ends come from fresh samples.
        glideFrom_ = sampledAt_ < 0 ? sampledHeights() : glidedListeningBarHeights(glideFrom_, glideTo_, now - sampledAt_);
        glideTo_ = sampledHeights();
        sampledAt_ = now;
    }
    update();
}

void ListeningBarsCanvas::paint(QPainter* painter)
{
    const auto size = size_ == QLatin1String("small") ? ListeningBarsSize::small : ListeningBarsSize::regular;
    const auto geometry = listeningBarsGeometry(size);
    // Still bars, a pinned time and the first frame show the sample itself; a running timeline
    // glides between its samples.
    const bool gliding = timer_.isActive() && std::isnan(timeOverride_) && sampledAt_ >= 0;
    const auto heights = gliding ? glidedListeningBarHeights(glideFrom_, glideTo_,
                                                             static_cast<double>(clock_.nsecsElapsed()) / 1e9 - sampledAt_)
                                 : sampledHeights();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    const double rowWidth = 5 * geometry.barWidth + 4 * geometry.spacing;
    // Centres the row: with a width of 40 and a row of 23, the first bar starts at 8.5. A narrower
    // item gives a negative start, and the row overhangs both sides equally.
    double x = (width() - rowWidth) / 2;
    // Records the heights as drawn, for barHeights(); framePainted follows once the list is
    // complete.
    heights_.clear();
    for (double h : heights) {
        painter->drawRoundedRect(QRectF(x, (height() - h) / 2, geometry.barWidth, h), geometry.barWidth / 2, geometry.barWidth / 2);
        heights_.append(h);
        x += geometry.barWidth + geometry.spacing;
    }
    Q_EMIT framePainted();
}

} // namespace vellumo::ui
