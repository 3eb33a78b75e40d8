#include "detection/ProcessIdentity.h"

#include <array>
#include <utility>

namespace vellumo {

namespace {

constexpr std::string_view bundleSuffix = ".app";

constexpr std::array<std::pair<std::string_view, std::string_view>, 1> displayNameOverrides{{
    {"zoom.us", "Zoom"},
}};

} // namespace

std::optional<std::string> ProcessIdentity::applicationBundlePath(const std::optional<std::string>& executablePath)
{
    if (!executablePath || executablePath->empty()) return std::nullopt;
    const std::string& path = *executablePath;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find('/', begin);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        const std::string_view piece(path.data() + begin, stop - begin);
        if (piece.size() > bundleSuffix.size() && piece.ends_with(bundleSuffix)) return path.substr(0, stop);
        if (end == std::string::npos) return std::nullopt;
        begin = end + 1;
    }
}

std::string ProcessIdentity::displayName(std::string_view bundlePath)
{
    const std::size_t slash = bundlePath.rfind('/');
    std::string_view name = slash == std::string_view::npos ? bundlePath : bundlePath.substr(slash + 1);
    if (name.ends_with(bundleSuffix)) name.remove_suffix(bundleSuffix.size());
    for (const auto& [from, to] : displayNameOverrides)
        if (name == from) return std::string(to);
    return std::string(name);
}

} // namespace vellumo
