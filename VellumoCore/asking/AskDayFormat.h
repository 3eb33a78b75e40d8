#pragma once

#include "foundation/Iso8601.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// A fixed date pattern in the locale "en_US_POSIX" and one time zone: the form of
// every day a model sees or writes, whatever the user's locale.
class AskDayFormat {
public:
    // An empty zone is the system's own.
    AskDayFormat(std::string_view pattern, const std::string& timeZoneID);
    AskDayFormat(AskDayFormat&&) noexcept;
    ~AskDayFormat();

    std::string format(SystemTime time) const;
    // The instant the whole text reads as; nothing when it does not read strictly.
    std::optional<SystemTime> parse(std::string_view text) const;

    // "yyyy-MM-dd" in the zone.
    static std::string day(SystemTime time, const std::string& timeZoneID);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellumo
