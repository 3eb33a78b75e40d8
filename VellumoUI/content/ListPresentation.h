#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a list area shows for how far its loading got and what the user searched for.
namespace vellumo::ui {

// Why something cannot be offered now.
struct Unavailability {
    struct ModelMissing {
        std::string name;
        std::int64_t bytes = 0;
        bool operator==(const ModelMissing&) const = default;
    };
    struct FeatureOff {
        std::string setting;
        bool operator==(const FeatureOff&) const = default;
    };
    struct Busy {
        std::string doing;
        bool operator==(const Busy&) const = default;
    };
    struct IndexUnavailable {
        bool operator==(const IndexUnavailable&) const = default;
    };
    struct UnsupportedHardware {
        bool operator==(const UnsupportedHardware&) const = default;
    };
    std::variant<ModelMissing, FeatureOff, Busy, IndexUnavailable, UnsupportedHardware> reason;
    bool operator==(const Unavailability&) const = default;
};

// How far a screen got in loading a value.
template <typename Value>
struct LoadState {
    struct NotLooked {
        bool operator==(const NotLooked&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    std::variant<Value, Unavailability, NotLooked, Loading> state;
    static LoadState ready(Value value) { return {std::move(value)}; }
    static LoadState unavailable(Unavailability reason) { return {std::move(reason)}; }
    static LoadState notLooked() { return {NotLooked{}}; }
    static LoadState loading() { return {Loading{}}; }
    bool operator==(const LoadState&) const = default;
};

// Whether a text holds anything but white space and line breaks.
bool hasVisibleText(std::string_view text);
// The text without the white space and line breaks at either end.
std::string trimmedQuery(std::string_view text);

// What a list area shows: rows, nothing at all, a loading state, emptiness, no match for
// a search, or the reason it cannot be shown.
template <typename Row>
struct ListPresentation {
    struct NoMatch {
        std::string searchText; // the search as typed, trimmed
        bool operator==(const NoMatch&) const = default;
    };
    struct Items {
        std::vector<Row> items;
        bool operator==(const Items&) const = default;
    };
    struct Silent {
        bool operator==(const Silent&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    std::variant<NoMatch, Items, Unavailability, Silent, Loading, Empty> state;
    bool operator==(const ListPresentation&) const = default;

    // The rows are already filtered by the caller's search; the query only tells an
    // empty list from one that matched nothing.
    static ListPresentation decide(const LoadState<std::vector<Row>>& state, const std::optional<std::string>& query)
    {
        using State = LoadState<std::vector<Row>>;
        if (std::holds_alternative<typename State::NotLooked>(state.state))
            return {Silent{}};
        if (std::holds_alternative<typename State::Loading>(state.state))
            return {Loading{}};
        if (const auto* reason = std::get_if<Unavailability>(&state.state))
            return {*reason};
        const auto& rows = std::get<std::vector<Row>>(state.state);
        if (!rows.empty())
            return {Items{rows}};
        if (!query)
            return {Empty{}};
        std::string trimmed = trimmedQuery(*query);
        if (trimmed.empty())
            return {Empty{}};
        return {NoMatch{std::move(trimmed)}};
    }
};

// The rules copy controls share.
namespace CopyPresentation {
// The text itself when it holds anything to copy (untrimmed), else nothing.
std::optional<std::string> copyableText(const std::optional<std::string>& text);
std::string_view icon(bool isCopied);
std::string label(const std::string& resting, const std::string& copied, bool isCopied);
} // namespace CopyPresentation

} // namespace vellumo::ui
