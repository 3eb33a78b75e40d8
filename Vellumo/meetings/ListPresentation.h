#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vellumo::ui {

// Why a list has nothing to show.
struct Unavailability {
    struct ModelMissing {
        std::string modelName;
        std::int64_t sizeBytes = 0;
    };
    struct FeatureOff {
        std::string settingName;
    };
    struct Busy {
        std::string running;
    };
    struct IndexUnavailable {};
    struct UnsupportedHardware {};
    std::variant<ModelMissing, FeatureOff, Busy, IndexUnavailable, UnsupportedHardware> reason;
};

// The kind of an empty-state panel.
enum class EmptyStateVariant { nothingYet, noMatch, unavailable, checking };

// What a list shows.
template <typename Item>
struct ListPresentation {
    struct NoMatch {
        std::string searchText; // trimmed
    };
    struct Items {
        std::vector<Item> items;
    };
    struct Silent {};
    struct Loading {};
    struct Empty {};
    std::variant<NoMatch, Items, Unavailability, Silent, Loading, Empty> state;
};

} // namespace vellumo::ui
