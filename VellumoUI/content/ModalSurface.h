#pragma once

#include <optional>

// The panel size of an in-window modal sheet.
namespace vellumo::ui {

struct ModalSurface {
    static constexpr double boundedMargin = 26;
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    // With bounds, the largest rectangle of their ratio that fits the container less the
    // margin, never larger than the bounds; without, the given width and the content's height.
    static Size panelSize(double width, const std::optional<Size>& bounds, Size container, double contentHeight);
};

} // namespace vellumo::ui
