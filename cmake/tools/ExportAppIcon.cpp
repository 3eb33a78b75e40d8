// Writes the application icon, drawn in code, as the hicolor theme's PNG sizes and a
// scalable SVG for the desktop file: export_app_icon <folder> <app id> <size>...
// Small sizes carry the bolder two-line mark the drawing switches to under a 40-point
// tile, so each size is drawn at its own size rather than scaled from one image.
#include "chrome/AppMarkGeometry.h"
#include "qml/AppMarkPainter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

using namespace vellumo::ui;

QString n(double value) { return QString::number(value, 'f', 3); }

// The regular mark on its tile with the two soft shadows, in a 256 box.
QString svgIcon()
{
    const double size = 256;
    const double tile = AppIconArtwork::tileEdge(size);
    const double margin = (size - tile) / 2;
    const auto& mark = AppIconArtwork::markFor(tile);
    QString lines;
    const double left = size / 2 - mark.blockWidth() * tile / 2;
    double top = size / 2 - mark.blockHeight() * tile / 2;
    for (std::size_t i = 0; i < mark.widths.size(); ++i) {
        lines += QString("    <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>\n")
                     .arg(n(left), n(top), n(mark.widths[i] * tile), n(mark.height * tile), n(mark.corner * tile),
                          int(i) == mark.found ? "#dd5c2f" : "#2a2724");
        top += (mark.height + mark.gap) * tile;
    }
    const auto shadow = [&](const char* name, double radius, double offset, double opacity) {
        return QString("      <feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"%1\"/>\n"
                       "      <feOffset dy=\"%2\" result=\"%3blur\"/>\n"
                       "      <feFlood flood-color=\"#502d19\" flood-opacity=\"%4\"/>\n"
                       "      <feComposite in2=\"%3blur\" operator=\"in\" result=\"%3\"/>\n")
            .arg(n(radius / 2), n(offset), name, n(opacity));
    };
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                   "  <defs>\n"
                   "    <linearGradient id=\"tile\" x1=\"0.317\" y1=\"-0.097\" x2=\"0.683\" y2=\"1.097\">\n"
                   "      <stop offset=\"0\" stop-color=\"#ffe595\"/>\n"
                   "      <stop offset=\"0.48\" stop-color=\"#ffd166\"/>\n"
                   "      <stop offset=\"1\" stop-color=\"#e8b830\"/>\n"
                   "    </linearGradient>\n"
                   "    <filter id=\"shadow\" x=\"-10%\" y=\"-10%\" width=\"120%\" height=\"130%\">\n"
                   "%1%2"
                   "      <feMerge><feMergeNode in=\"wide\"/><feMergeNode in=\"tight\"/><feMergeNode in=\"SourceGraphic\"/></feMerge>\n"
                   "    </filter>\n"
                   "  </defs>\n"
                   "  <g filter=\"url(#shadow)\">\n"
                   "    <rect x=\"%3\" y=\"%3\" width=\"%4\" height=\"%4\" rx=\"%5\" fill=\"url(#tile)\"/>\n"
                   "%6"
                   "  </g>\n"
                   "</svg>\n")
        .arg(shadow("wide", 0.03 * tile, 0.028 * tile, 0.22), shadow("tight", 0.008 * tile, 0.008 * tile, 0.16),
             n(margin), n(tile), n(AppIconArtwork::cornerFraction * tile), lines);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <app id> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString appId = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) || !AppMarkPainter::appIcon(size).save(dir + "/" + appId + ".png", "PNG")) {
            std::fprintf(stderr, "cannot write the %d px icon under %s\n", size, qPrintable(dir));
            return 1;
        }
    }
    const QString scalable = folder + "/scalable/apps";
    QFile svg(scalable + "/" + appId + ".svg");
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(svgIcon().toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the scalable icon under %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
