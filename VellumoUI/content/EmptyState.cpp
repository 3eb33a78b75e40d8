#include "content/EmptyState.h"

namespace vellumo::ui {

std::string_view rawValue(EmptyStateVariant variant)
{
    switch (variant) {
    case EmptyStateVariant::nothingYet: return "nothingYet";
    case EmptyStateVariant::noMatch: return "noMatch";
    case EmptyStateVariant::unavailable: return "unavailable";
    case EmptyStateVariant::checking: return "checking";
    }
    return "nothingYet";
}

std::string_view emptyStateIconColor(EmptyStateVariant variant)
{
    return variant == EmptyStateVariant::nothingYet ? "highlightHover" : "textTertiary";
}

} // namespace vellumo::ui
