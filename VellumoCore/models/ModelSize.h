#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumo {

// The short size text shown next to a model: decimal megabytes below 1000 MB, else
// gigabytes with at most one fraction digit, in the locale's number format.
struct ModelSize {
    // `locale` is a BCP-47 tag; the units are not localised.
    static std::string label(std::int64_t bytes, std::string_view locale);
};

} // namespace vellumo
