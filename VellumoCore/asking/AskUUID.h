#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// Identifiers of Ask sessions, turns and queue items: random (version 4) UUIDs held
// in their canonical 36-character upper-case text, which is also how files name them.
struct AskUUID {
    static std::string make();
    // The canonical upper-case form of a UUID text in either case; nothing for anything else.
    static std::optional<std::string> canonical(std::string_view text);
};

} // namespace vellumo
