#pragma once

#include "content/EmptyState.h"

#include <vector>

// The small drawn mark that heads an empty state: three rows of rounded bars whose inks,
// outlines and breaks tell the kind of emptiness.
namespace vellumo::ui {

struct EmptyStateMark {
    enum class Ink { quiet, awaiting, found };
    struct Stroke {
        bool isOutlined = false;
        Ink ink = Ink::quiet; // for a filled bar
        bool operator==(const Stroke&) const = default;
    };
    struct Segment {
        int row = 0;
        double x = 0;     // fractions of the unit size
        double width = 0;
        Stroke stroke;
        bool operator==(const Segment&) const = default;
    };
    static constexpr double rowWidths[3] = {0.5, 0.34, 0.44};

    static std::vector<Segment> segments(EmptyStateVariant variant);

    struct Geometry {
        double unit, barHeight, rowGap, cornerRadius, width, height;
    };
    static Geometry geometry(bool isCompact);

    // The opacity of a bar of the checking mark at a time into its 1.8 s cycle: a dip to
    // 0.28 that runs down the rows 0.15 s apart.
    static double checkingOpacity(int row, double seconds);
};

// The three working dots: each rises 3 and brightens in turn, 0.15 s after the one before.
struct ThinkingDots {
    struct Phase {
        double lift = 0;
        double opacity = 1;
    };
    static constexpr double cycle = 1.8;
    static Phase phase(int index, double seconds);
};

// A keyframe track of one value over a repeating cycle: holds, then eases down to a low
// value and back up, starting later for later rows.
double dipAndReturn(int row, double seconds, double high, double low);

} // namespace vellumo::ui
