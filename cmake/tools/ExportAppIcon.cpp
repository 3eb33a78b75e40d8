// Writes the application icon and the Helper's (the same tile with its badge), drawn in
// code, as the hicolor theme's PNG sizes and scalable SVGs:
//   export_app_icon <folder> <app icon name> <Helper icon name> <size>...
// Small sizes carry the bolder two-line mark the drawing switches to under a 40-point
// tile, so each size is drawn at its own size rather than scaled from one image.
#include "chrome/AppMarkGeometry.h"
#include "qml/AppMarkPainter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <vector>

namespace {

using namespace vellumo::ui;

QString n(double value) { return QString::number(value, 'f', 3); }

// The Helper's badge on a tile of the edge whose top-left corner is at `corner`: ring, disc
// and the spark with its inward-curving sides, as the painter draws it.
QString svgBadge(double corner, double edge)
{
    namespace Badge = AppIconArtwork::HelperBadge;
    const double cx = corner + Badge::badgeCentre * edge;
    const double cy = cx;
    const double r = Badge::sparkSpan * edge / 2;
    const double k = Badge::sparkPinch * r;
    const auto point = [&](double x, double y) { return n(x) + " " + n(y); };
    const QString spark = QString("M %1 C %2 %2 %3 C %4 %4 %5 C %6 %6 %7 C %8 %8 %1 Z")
                              .arg(point(cx, cy - r), point(cx + k, cy - k), point(cx + r, cy), point(cx + k, cy + k),
                                   point(cx, cy + r), point(cx - k, cy + k), point(cx - r, cy), point(cx - k, cy - k));
    return QString("    <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\"/>\n"
                   "    <circle cx=\"%1\" cy=\"%2\" r=\"%4\" fill=\"#dd5c2f\"/>\n"
                   "    <path d=\"%5\" fill=\"#ffffff\"/>\n")
        .arg(n(cx), n(cy), n(Badge::ringDiameter * edge / 2), n(Badge::discDiameter * edge / 2), spark);
}

// The regular mark on its tile with the two soft shadows, in a 256 box; the Helper's
// variant moves the lines aside for its badge.
QString svgIcon(AppIconArtwork::Variant variant)
{
    const bool helper = variant == AppIconArtwork::Variant::helper;
    const double size = 256;
    const double tile = AppIconArtwork::tileEdge(size);
    const double margin = (size - tile) / 2;
    const auto& mark = AppIconArtwork::markFor(tile);
    const double shift = helper ? AppIconArtwork::HelperBadge::markShift * tile : 0;
    QString lines;
    const double left = size / 2 - mark.blockWidth() * tile / 2 - shift;
    double top = size / 2 - mark.blockHeight() * tile / 2 - shift;
    for (std::size_t i = 0; i < mark.widths.size(); ++i) {
        lines += QString("    <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>\n")
                     .arg(n(left), n(top), n(mark.widths[i] * tile), n(mark.height * tile), n(mark.corner * tile),
                          int(i) == mark.found ? "#dd5c2f" : "#2a2724");
        top += (mark.height + mark.gap) * tile;
    }
    if (helper) lines += svgBadge(margin, tile);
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

bool writeIcons(const QString& folder, const QString& name, AppIconArtwork::Variant variant, const std::vector<int>& sizes)
{
    for (int size : sizes) {
        const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) || !AppMarkPainter::appIcon(size, variant).save(dir + "/" + name + ".png", "PNG")) {
            std::fprintf(stderr, "cannot write the %d px icon %s under %s\n", size, qPrintable(name), qPrintable(dir));
            return false;
        }
    }
    const QString scalable = folder + "/scalable/apps";
    QFile svg(scalable + "/" + name + ".svg");
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(svgIcon(variant).toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the scalable icon %s under %s\n", qPrintable(name), qPrintable(scalable));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <folder> <app icon name> <Helper icon name> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString appName = QString::fromLocal8Bit(argv[2]);
    const QString helperName = QString::fromLocal8Bit(argv[3]);
    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    const bool written = writeIcons(folder, appName, AppIconArtwork::Variant::app, sizes) &&
                         writeIcons(folder, helperName, AppIconArtwork::Variant::helper, sizes);
    return written ? 0 : 1;
}
