// The live waveform while a recording runs: how long one frame of the scrolling tape takes
// to paint, and how much processor time the whole program spends while the tape animates
// at 60 Hz in a window drawn by Qt Quick's software renderer (run it under Xvfb:
// `xvfb-run -a bench_live_waveform seconds=10`).
#include "BenchArguments.h"
#include "BenchClock.h"

#include "WaveformItems.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)

namespace {

using namespace vellumo;

const char* const usage = "[seconds=N] [width=W] [paints=N]";

// A speech-like level for bar n.
double levelAt(int n) { return 0.35 + 0.3 * std::sin(n * 0.7) * std::sin(n * 0.13) + 0.15 * std::sin(n * 2.3); }

QVariantList tapeAt(int committed)
{
    QVariantList bars;
    for (int i = committed - 30; i < committed; ++i)
        bars.append(i < 0 ? 0.0 : std::clamp(levelAt(i), 0.0, 1.0));
    return bars;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArguments arguments;
    if (!arguments.parse(argc, argv, {"seconds", "width", "paints"}, usage)) return 2;
    const double seconds = arguments.number("seconds", 10);
    const int width = arguments.number("width", 600, 40);
    const int paints = arguments.number("paints", 2000);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    // 1. One frame's paint into an image, the tape a few frames after a commit.
    ui::LiveWaveformCanvas canvas;
    canvas.setSize(QSizeF(width, 48));
    canvas.setTone(QStringLiteral("gradient"));
    canvas.setProperty("counterColor", QColor(0x0f, 0x76, 0x6e));
    canvas.setProperty("accentColor", QColor(0xf0, 0x6b, 0x4a));
    QImage image(width, 48, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frameMs;
    frameMs.reserve(static_cast<std::size_t>(paints));
    for (int i = 0; i < paints; ++i) {
        const double committed = 1000.0 + 100.0 * (i / 6);
        canvas.setLevels(tapeAt(i / 6));
        canvas.setProperty("committedAtUptimeMs", committed);
        canvas.setProperty("clockOverrideMs", committed + 16.7 * (i % 6));
        canvas.setProperty("level", levelAt(i));
        canvas.setProperty("partial", levelAt(i + 1));
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const double start = bench::now();
        canvas.paint(&painter);
        frameMs.push_back((bench::now() - start) * 1000.0);
    }
    std::printf("paint of one frame (%d px wide, 30 bars), %d frames: median %.3f ms, p95 %.3f ms, max %.3f ms\n", width, paints,
                percentile(frameMs, 0.5), percentile(frameMs, 0.95), percentile(frameMs, 1.0));

    // 2. The tape animating in a window: frames shown, their intervals, processor time.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Vellumo.UI\n"
                                 "Window { width: ") + QByteArray::number(width + 40) +
                          "; height: 120; visible: true; color: Theme.colors.bgApp\n"
                          "  property alias tape: tape\n"
                          "  LiveWaveform { id: tape; x: 20; y: 36; width: " + QByteArray::number(width) +
                          "; barHeight: 48; tone: \"gradient\"; running: true }\n}\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* tape = root->property("tape").value<QQuickItem*>();
    int committed = 0;
    QTimer levels;
    levels.setInterval(100); // the level meter publishes a bar every 0.1 s
    QObject::connect(&levels, &QTimer::timeout, [&] {
        ++committed;
        tape->setProperty("levels", QVariant::fromValue(tapeAt(committed)));
        tape->setProperty("barIndex", committed);
        tape->setProperty("committedAtUptimeMs", ui::LiveWaveformCanvas::uptimeMs());
        tape->setProperty("level", std::clamp(levelAt(committed), 0.0, 1.0));
    });
    std::vector<double> swaps;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swaps.push_back(bench::now()); });
    // Settle, then measure.
    QTimer::singleShot(1000, [&] {
        swaps.clear();
        levels.start();
        const double cpuStart = bench::cpuSeconds();
        const double wallStart = bench::now();
        const int framesStart = tape->property("framesPainted").toInt();
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&, cpuStart, wallStart, framesStart] {
            const double wall = bench::now() - wallStart;
            const double cpu = bench::cpuSeconds() - cpuStart;
            const int frames = tape->property("framesPainted").toInt() - framesStart;
            std::vector<double> intervals;
            for (std::size_t i = 1; i < swaps.size(); ++i)
                intervals.push_back((swaps[i] - swaps[i - 1]) * 1000.0);
            std::printf("animating %.1f s in a %d px window (software renderer): %d frames painted (%.1f per second), "
                        "frame interval median %.2f ms, p95 %.2f ms; process CPU %.1f %% of one core\n",
                        wall, width + 40, frames, frames / wall, percentile(intervals, 0.5), percentile(intervals, 0.95),
                        100.0 * cpu / wall);
            // Resting: not running.
            tape->setProperty("running", false);
            levels.stop();
            QTimer::singleShot(500, [&] {
                const double restCpu = bench::cpuSeconds();
                const double restWall = bench::now();
                const int restFrames = tape->property("framesPainted").toInt();
                QTimer::singleShot(2000, [&, restCpu, restWall, restFrames] {
                    std::printf("at rest (not recording) for %.1f s: %d frames painted, process CPU %.1f %% of one core\n",
                                bench::now() - restWall, tape->property("framesPainted").toInt() - restFrames,
                                100.0 * (bench::cpuSeconds() - restCpu) / (bench::now() - restWall));
                    app.quit();
                });
            });
        });
    });
    return app.exec();
}
