#pragma once

#include "library/Calendar.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Formats instants with the fields of a skeleton ("dMMM", "EEE", "jmm", "Hm")
// arranged as the locale arranges them, in the calendar's time zone. Making
// one is costly: callers make it once per list and format every row with it.
class DateFormatter {
public:
    DateFormatter(std::string_view skeleton, const Calendar& calendar, const std::string& localeTag);
    DateFormatter(DateFormatter&&) noexcept;
    ~DateFormatter();

    std::string format(SystemTime time) const;

    // The seven short stand-alone weekday names of the locale, Sunday's first.
    static std::vector<std::string> shortStandaloneWeekdays(const std::string& localeTag);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellumo
