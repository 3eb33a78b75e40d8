#pragma once

#include <string>
#include <string_view>

namespace vellumo {

// Whisper sometimes "hears" the closing credits of subtitled videos in quiet stretches
// ("Thanks for watching!", "Sous-titres réalisés par…"); such lines are dropped.
struct CreditLineFilter {
    // Case and diacritics folded, every character that is not a letter, mark or number
    // turned into a space, and the words joined by single spaces.
    static std::string normalised(std::string_view text);
    // Whether the text is a credit line; an empty normalised text never is.
    static bool isCreditLine(std::string_view text);
};

} // namespace vellumo
