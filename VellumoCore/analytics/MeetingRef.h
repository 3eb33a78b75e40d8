#pragma once

#include "analytics/Uuid.h"

#include <string>
#include <string_view>

namespace vellumo {

// An anonymous, stable reference to one meeting: eight lower-case hexadecimal digits
// from the installation's anonymous identifier and the session folder's name.
struct MeetingRef {
    std::string value;

    static MeetingRef make(std::string_view folderName, const Uuid& anonymousID);

    bool operator==(const MeetingRef&) const = default;
};

} // namespace vellumo
