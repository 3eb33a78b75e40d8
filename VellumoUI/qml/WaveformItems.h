#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <array>
#include <vector>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// The paints of a waveform, bound by its QML wrapper to the theme's colour roles.
class WaveformPaintItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString tone READ tone WRITE setTone NOTIFY paintChanged)
    Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY paintChanged)
    Q_PROPERTY(double gap READ gap WRITE setGap NOTIFY paintChanged)
    Q_PROPERTY(QColor counterColor MEMBER counterColor_ NOTIFY paintChanged)
    Q_PROPERTY(QColor accentColor MEMBER accentColor_ NOTIFY paintChanged)
    Q_PROPERTY(QColor heroStrongColor MEMBER heroStrongColor_ NOTIFY paintChanged)
    Q_PROPERTY(QColor heroDeepColor MEMBER heroDeepColor_ NOTIFY paintChanged)
    Q_PROPERTY(QColor unlitColor MEMBER unlitColor_ NOTIFY paintChanged)
    Q_PROPERTY(int framesPainted READ framesPainted NOTIFY framePainted)
    QML_ANONYMOUS

public:
    explicit WaveformPaintItem(QQuickItem* parent = nullptr);

    QString tone() const { return tone_; }
    void setTone(const QString& tone);
    double barWidth() const { return barWidth_; }
    void setBarWidth(double width);
    double gap() const { return gap_; }
    void setGap(double gap);
    int framesPainted() const { return framesPainted_; }

Q_SIGNALS:
    void paintChanged();
    void framePainted();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    int toneIndex() const;
    QBrush litBrush(double width) const;
    QColor playheadColor() const;
    void countFrame();

    QString tone_ = QStringLiteral("gradient");
    double barWidth_ = 3;
    double gap_ = 3;
    QColor counterColor_, accentColor_, heroStrongColor_, heroDeepColor_, unlitColor_;
    int framesPainted_ = 0;
};

// A still row of level bars lit up to a playback position.
class WaveformCanvas : public vellumo::ui::WaveformPaintItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList levels READ levels WRITE setLevels NOTIFY paintChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY paintChanged)
    QML_ELEMENT

public:
    explicit WaveformCanvas(QQuickItem* parent = nullptr);
    QVariantList levels() const;
    void setLevels(const QVariantList& levels);
    double progress() const { return progress_; }
    void setProgress(double progress);
    void paint(QPainter* painter) override;

private:
    std::vector<double> levels_;
    double progress_ = 1;
};

// The microphone's level tape scrolling towards the leading edge, placed per frame by the
// time since its newest bar was committed (monotonic clock, as the level meter stamps it).
// It redraws every frame only while it is visible, `running` and motion is not reduced;
// under reduced motion it shows the still bars that fit.
class LiveWaveformCanvas : public vellumo::ui::WaveformPaintItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList levels READ levels WRITE setLevels NOTIFY paintChanged)
    Q_PROPERTY(double level MEMBER level_ NOTIFY paintChanged)
    Q_PROPERTY(double partial MEMBER partial_ NOTIFY paintChanged)
    Q_PROPERTY(double barIndex MEMBER barIndex_ NOTIFY paintChanged)
    // Milliseconds of uptime (CLOCK_MONOTONIC) when the newest bar was committed; 0: none.
    Q_PROPERTY(double committedAtUptimeMs MEMBER committedAtUptimeMs_ NOTIFY paintChanged)
    // The bar pitch; 0 or less spreads the bars over the width.
    Q_PROPERTY(double pitch MEMBER pitch_ NOTIFY paintChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY runningChanged)
    // Tests pin the clock: milliseconds of uptime to draw at; below 0 reads the system clock.
    Q_PROPERTY(double clockOverrideMs MEMBER clockOverrideMs_ NOTIFY paintChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY runningChanged)
    QML_ELEMENT

public:
    explicit LiveWaveformCanvas(QQuickItem* parent = nullptr);
    QVariantList levels() const;
    void setLevels(const QVariantList& levels);
    bool running() const { return running_; }
    void setRunning(bool running);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    bool animating() const { return frameTimer_.isActive(); }
    void paint(QPainter* painter) override;

    // Milliseconds of CLOCK_MONOTONIC now.
    Q_INVOKABLE static double uptimeMs();

Q_SIGNALS:
    void runningChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateAnimation();

    std::vector<double> levels_;
    double level_ = 0, partial_ = 0, barIndex_ = 0, committedAtUptimeMs_ = 0, pitch_ = 0;
    double clockOverrideMs_ = -1;
    bool running_ = false;
    bool reduceMotion_ = false;
    QTimer frameTimer_;
};

// Five accent capsules that ripple in silence and jump with the level; still under reduced motion.
class ListeningBarsCanvas : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double level MEMBER level_ NOTIFY changed)
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    // Tests pin the time: seconds since 2001-01-01 UTC; NaN reads the system clock.
    Q_PROPERTY(double timeOverride MEMBER timeOverride_ NOTIFY changed)
    Q_PROPERTY(bool animating READ animating NOTIFY changed)
    Q_PROPERTY(QList<double> barHeights READ barHeights NOTIFY framePainted)
    QML_ELEMENT

public:
    explicit ListeningBarsCanvas(QQuickItem* parent = nullptr);
    QString size() const { return size_; }
    void setSize(const QString& size);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    bool animating() const { return timer_.isActive(); }
    QList<double> barHeights() const { return heights_; }
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();
    void framePainted();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void updateAnimation();
    void applySize();
    void tick();
    std::array<double, 5> sampledHeights() const;

    double level_ = 0;
    QString size_ = QStringLiteral("regular");
    QColor color_;
    bool reduceMotion_ = false;
    double timeOverride_;
    QList<double> heights_;
    QTimer timer_;
    // The glide from one sample of the timeline to the next: where the bars set out from, where
    // they go, and when (on `clock_`, in seconds); no sample yet before the first tick.
    std::array<double, 5> glideFrom_{};
    std::array<double, 5> glideTo_{};
    double sampledAt_ = -1;
    QElapsedTimer clock_;
};

} // namespace vellumo::ui
