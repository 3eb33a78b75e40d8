#include "chrome/AppMarkGeometry.h"

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

std::vector<double> AppIconMark::normalizedWidths(const std::vector<double>& widths)
{
    if (widths.empty()) return widths;
    const double longest = *std::max_element(widths.begin(), widths.end());
    if (!(longest > 0)) return widths;
    std::vector<double> result;
    result.reserve(widths.size());
    for (double w : widths) result.push_back(w / longest);
    return result;
}

double AppIconMarkSpec::blockWidth() const
{
    return widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
}

double AppIconMarkSpec::blockHeight() const
{
    if (widths.empty()) return 0;
    const auto n = static_cast<double>(widths.size());
    return height * n + gap * (n - 1);
}

AppIconMarkSpec AppIconMark::regular()
{
    return {AppIconMarkSpec::Weight::fine, lineWidths, 1, 0.05, 0.025, 0.062};
}

AppIconMarkSpec AppIconMark::small() { return {AppIconMarkSpec::Weight::heavy, {0.52, 0.34}, 1, 0.075, 0.038, 0.1}; }

double AppIconArtwork::tileEdge(double size) { return size * 0.8046875; }

bool AppIconArtwork::isSmall(double tileEdge) { return tileEdge < 40; }

const AppIconMarkSpec& AppIconArtwork::markFor(double tileEdge)
{
    static const AppIconMarkSpec regularMark = AppIconMark::regular();
    static const AppIconMarkSpec smallMark = AppIconMark::small();
    return isSmall(tileEdge) ? smallMark : regularMark;
}

const std::vector<double>& AppMarkGlyphGeometry::widths()
{
    static const std::vector<double> normalized = AppIconMark::normalizedWidths(AppIconMark::lineWidths);
    return normalized;
}

double AppMarkGlyphGeometry::height()
{
    const auto n = static_cast<double>(widths().size());
    if (n < 1) return 0;
    return lineHeight * n + spacing * (n - 1);
}

std::vector<double> AppMarkGlyphGeometry::stillAlphas()
{
    std::vector<double> result(widths().size(), restingAlpha);
    if (result.size() > 1) result[1] = 1.0;
    return result;
}

namespace {
double smoothStep(double t) { return t * t * (3 - 2 * t); }
} // namespace

double MenuBarMarkWave::alpha(int line, double phase)
{
    const double x = phase - line * lineLag / period;
    double u = std::fmod(x, 1.0);
    if (u < 0) u += 1;
    if (u >= 1) u = 0; // a tiny negative remainder rounds up to a whole cycle
    if (u < riseEnd) {
        const double t = std::clamp(u / riseEnd, 0.0, 1.0);
        return AppMarkGlyphGeometry::restingAlpha + (peakAlpha - AppMarkGlyphGeometry::restingAlpha) * smoothStep(t);
    }
    if (u < fallEnd) {
        const double t = std::clamp((u - riseEnd) / (fallEnd - riseEnd), 0.0, 1.0);
        return peakAlpha - (peakAlpha - AppMarkGlyphGeometry::restingAlpha) * smoothStep(t);
    }
    return AppMarkGlyphGeometry::restingAlpha;
}

std::vector<double> MenuBarMarkWave::alphas(double phase)
{
    std::vector<double> result;
    const auto count = AppMarkGlyphGeometry::widths().size();
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(alpha(static_cast<int>(i), phase));
    return result;
}

int MenuBarMarkWave::frameCount(double framesPerSecond)
{
    if (!(framesPerSecond > 0)) return 1;
    return std::max(1, static_cast<int>(std::lround(period * framesPerSecond)));
}

} // namespace vellumo::ui
