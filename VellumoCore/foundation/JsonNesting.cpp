/*
 * Counts open brackets in one pass without checking that they match or that the text is valid
 * JSON, which is left to the parser.
 */
#include "foundation/JsonNesting.h"

#include <cstddef>

namespace vellumo {

bool jsonNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

} // namespace vellumo
