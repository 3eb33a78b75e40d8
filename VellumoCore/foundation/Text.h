#pragma once

#include <string>
#include <string_view>

namespace vellumo {

// The text without leading and trailing Unicode white space and line breaks
// (tabs, spaces of every width, CR, LF, NEL, line and paragraph separators).
std::string trimmedWhitespace(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUTF8(std::string_view text);

// The bytes with every ill-formed sequence replaced by U+FFFD, one for each maximal
// subpart (the usual practice), and well-formed text unchanged. For text that comes from
// files or people on its way to something that refuses invalid UTF-8.
std::string repairedUTF8(std::string_view text);

} // namespace vellumo
