#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vellumo::ui {

// The glyph vocabulary: every glyph of the interface is named here and drawn from the
// bundled icon files ("<file>.svg").
struct IconCatalogue {
    enum class Fill {
        outline,   // stroked as drawn
        solid,     // every shape filled
        solidBody, // the first shape filled, the marks on it cut out
    };
    struct Entry {
        std::string_view name; // the name views use
        std::string_view file; // the icon file, without ".svg"
        Fill fill = Fill::outline;
        double factor = 1;     // glyph size = nominal size × factor
        bool mirrored = false; // flipped in right-to-left layouts
    };

    static const std::vector<Entry>& all();
    static std::optional<Entry> named(std::string_view name);
    // The drawn size of a glyph named `name` at a nominal size.
    static double drawnSize(std::string_view name, double size);
};

} // namespace vellumo::ui
