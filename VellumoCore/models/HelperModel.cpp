#include "models/HelperModel.h"

namespace vellumo {

std::optional<HelperModel> HelperModel::parse(std::string_view text)
{
    auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return std::nullopt;
    return HelperModel{std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

} // namespace vellumo
