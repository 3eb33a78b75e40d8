#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// Who a process is, from its executable path: the application bundle it belongs to.
struct ProcessIdentity {
    // The path up to the first component that ends in ".app" (and is longer than ".app");
    // none for a missing or empty path, or when no component qualifies. Helpers nested in
    // an application's bundle therefore belong to the outermost application.
    static std::optional<std::string> applicationBundlePath(const std::optional<std::string>& executablePath);
    // The bundle's last component without ".app", or its fixed override ("zoom.us" -> "Zoom").
    static std::string displayName(std::string_view bundlePath);
};

} // namespace vellumo
