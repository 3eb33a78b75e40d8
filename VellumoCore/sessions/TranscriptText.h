#pragma once

// Text rules shared by the transcript's coalescer, overlays and exports. Texts
// are UTF-8; "characters" are user-perceived characters (grapheme clusters).
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::transcripttext {

// Equality under Unicode canonical equivalence (both sides compared in NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);
// The NFC form as UTF-8, a key under which canonically equal texts meet.
std::string canonicalForm(std::string_view text);

// The text split into grapheme clusters, in order.
std::vector<std::string> characters(std::string_view text);

// A character counts as white space when its first code point has the White_Space property.
bool isWhitespaceCharacter(std::string_view character);

// The number of maximal stretches of non-white-space characters.
std::size_t wordCount(std::string_view text);

} // namespace vellumo::transcripttext
