#pragma once

#include "content/ListPresentation.h"

#include <optional>
#include <string_view>

// The kinds of empty state and which one a list decision asks for.
namespace vellumo::ui {

enum class EmptyStateVariant { nothingYet, noMatch, unavailable, checking };

std::string_view rawValue(EmptyStateVariant variant);

// Nothing while the list shows rows or has not looked yet.
template <typename Row>
std::optional<EmptyStateVariant> emptyStateVariant(const ListPresentation<Row>& presentation)
{
    using P = ListPresentation<Row>;
    if (std::holds_alternative<typename P::NoMatch>(presentation.state))
        return EmptyStateVariant::noMatch;
    if (std::holds_alternative<Unavailability>(presentation.state))
        return EmptyStateVariant::unavailable;
    if (std::holds_alternative<typename P::Loading>(presentation.state))
        return EmptyStateVariant::checking;
    if (std::holds_alternative<typename P::Empty>(presentation.state))
        return EmptyStateVariant::nothingYet;
    return std::nullopt;
}

// The colour role of an icon that stands in for the mark.
std::string_view emptyStateIconColor(EmptyStateVariant variant);

} // namespace vellumo::ui
