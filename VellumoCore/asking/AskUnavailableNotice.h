#pragma once

#include "models/ModelDownload.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// Why Ask cannot answer now, with what the notice says about it.
struct AskUnavailableNotice {
    struct Busy {
        std::string work; // the work that holds the model
        bool operator==(const Busy&) const = default;
    };
    struct ModelMissing {
        std::string size; // already formatted
        bool operator==(const ModelMissing&) const = default;
    };
    struct ModelDownloading {
        ModelDownload download;
        bool operator==(const ModelDownloading&) const = default;
    };
    struct HelperUnavailable {
        std::string reason;
        std::string actionTitle;
        bool operator==(const HelperUnavailable&) const = default;
    };
    struct UnsupportedHardware {
        bool operator==(const UnsupportedHardware&) const = default;
    };

    struct Copy {
        std::string title;
        std::string message; // may be empty
        std::optional<std::string> action;
        bool operator==(const Copy&) const = default;
    };

    std::variant<Busy, ModelMissing, ModelDownloading, HelperUnavailable, UnsupportedHardware> cause;

    bool operator==(const AskUnavailableNotice&) const = default;

    Copy copy() const;
    // Decimal gigabytes with one digit: "7.5 GB", whatever the locale.
    static std::string gigabytesText(std::int64_t bytes);
};

} // namespace vellumo
