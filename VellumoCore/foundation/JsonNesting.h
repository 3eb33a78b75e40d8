#pragma once

#include <string_view>

namespace vellumo {

// Whether no array or object in the text opens deeper than `limit` levels (strings are passed
// over): one quick scan, so a parse can refuse such text before it builds any of it. Code that
// walks a parsed value recursively (and the JSON library's own dump) would otherwise overflow
// the stack.
bool jsonNestingWithin(std::string_view text, int limit);

} // namespace vellumo
