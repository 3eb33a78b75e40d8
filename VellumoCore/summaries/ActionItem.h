#pragma once

#include <optional>
#include <string>

namespace vellumo {

// One agreed task of a summary.
struct ActionItem {
    std::string text;
    std::optional<std::string> owner;

    bool operator==(const ActionItem&) const = default;
};

} // namespace vellumo
