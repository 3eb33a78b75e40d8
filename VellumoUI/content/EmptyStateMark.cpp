#include "content/EmptyStateMark.h"

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

namespace {

constexpr double step = 0.15;
constexpr double travel = 0.6;

// Eases between two keyframes with no velocity at either end.
double eased(double from, double to, double t)
{
    const double s = t * t * (3 - 2 * t);
    return from + (to - from) * s;
}

} // namespace

double dipAndReturn(int row, double seconds, double high, double low)
{
    const int r = std::clamp(row, 0, 2);
    double t = std::fmod(seconds, ThinkingDots::cycle);
    if (!(t >= 0))
        t = 0;
    const double start = (r + 1) * step;
    if (t < start)
        return high;
    if (t < start + travel)
        return eased(high, low, (t - start) / travel);
    if (t < start + 2 * travel)
        return eased(low, high, (t - start - travel) / travel);
    return high;
}

std::vector<EmptyStateMark::Segment> EmptyStateMark::segments(EmptyStateVariant variant)
{
    const auto filled = [](Ink ink) { return Stroke{false, ink}; };
    switch (variant) {
    case EmptyStateVariant::nothingYet:
        return {{0, 0, 0.5, filled(Ink::awaiting)}, {1, 0, 0.34, filled(Ink::found)}, {2, 0, 0.44, filled(Ink::awaiting)}};
    case EmptyStateVariant::noMatch:
        return {{0, 0, 0.5, filled(Ink::quiet)}, {1, 0, 0.34, Stroke{true, Ink::quiet}}, {2, 0, 0.44, filled(Ink::quiet)}};
    case EmptyStateVariant::unavailable: {
        std::vector<Segment> out;
        for (int row = 0; row < 3; ++row) {
            const double w = rowWidths[row];
            out.push_back({row, 0, 0.62 * w, filled(Ink::quiet)});
            out.push_back({row, 0.76 * w, 0.24 * w, filled(Ink::quiet)});
        }
        return out;
    }
    case EmptyStateVariant::checking:
        return {{0, 0, 0.5, filled(Ink::quiet)}, {1, 0, 0.34, filled(Ink::quiet)}, {2, 0, 0.44, filled(Ink::quiet)}};
    }
    return {};
}

EmptyStateMark::Geometry EmptyStateMark::geometry(bool isCompact)
{
    const double u = isCompact ? 52 : 72;
    const double h = 0.05 * u;
    const double g = 0.062 * u;
    return {u, h, g, 0.025 * u, u * 0.5, 3 * h + 2 * g};
}

double EmptyStateMark::checkingOpacity(int row, double seconds)
{
    return dipAndReturn(row, seconds, 1.0, 0.28);
}

ThinkingDots::Phase ThinkingDots::phase(int index, double seconds)
{
    // The dot rises as its brightness rises: both follow the same track.
    const double level = dipAndReturn(index, seconds, 0, 1);
    return {3 * level, 0.4 + 0.6 * level};
}

} // namespace vellumo::ui
