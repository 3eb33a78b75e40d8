#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vellumo {

// The longest "mailto:" link handed to the mail application.
inline constexpr std::size_t longestMailLink = 2000;

// "mailto:?subject=…&body=…" without recipients, both items present even when empty, every
// byte outside the unreserved set percent-encoded (so no "+" can be read as a space); none
// when the link would be longer than `longestMailLink`.
std::optional<std::string> mailtoURL(const std::string& subject, const std::string& body);

} // namespace vellumo
