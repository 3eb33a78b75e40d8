#pragma once

#include "meetings/ListPresentation.h"
#include "meetings/MeetingListItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellumo::ui {

// The empty-state panel of the meetings list, and the decision whether to show one.
struct MeetingsEmpty {
    enum class Action { showMenuBar, clearSearch, clearRange, clearFilters, rebuildIndex };

    struct Query {
        std::string text; // trimmed
        bool operator==(const Query&) const = default;
    };
    struct Range {
        std::string label;
        bool operator==(const Range&) const = default;
    };
    struct QueryAndRange {
        std::string text;
        std::string label;
        bool operator==(const QueryAndRange&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    using Filter = std::variant<Query, Range, QueryAndRange, None>;
    // The rows are the list model's own, by reference.
    using Presentation = ListPresentation<const MeetingListItem*>;

    EmptyStateVariant variant = EmptyStateVariant::nothingYet;
    std::string title;
    std::string message;
    std::optional<std::string> actionLabel;
    std::optional<Action> action;

    bool operator==(const MeetingsEmpty&) const = default;

    // No value: the list shows no empty-state panel.
    static std::optional<MeetingsEmpty> decide(const Presentation& presentation, const Filter& filter,
                                               std::int64_t totalCount, bool countUnknown, bool multiWordQuery);
    static std::optional<MeetingsEmpty> noMatch(const Filter& filter, std::int64_t totalCount, bool countUnknown,
                                                bool multiWordQuery);
};

} // namespace vellumo::ui
