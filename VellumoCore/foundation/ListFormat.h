#pragma once

#include <string>
#include <vector>

namespace vellumo {

// Items joined as a conjunction in a locale ("A, B and C"), by the platform's list
// format; joined with ", " when the locale has none.
std::string conjunctionList(const std::vector<std::string>& items, const std::string& localeTag);

} // namespace vellumo
