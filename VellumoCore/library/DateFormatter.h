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

    // The span from `first` to `last` with the skeleton's fields, arranged as the locale arranges
    // a range ("Dec 1 – 5" in American English, "1–5 Dec" in British), each field shown once
    // where both ends share it; in the calendar's time zone.
    static std::string interval(std::string_view skeleton, SystemTime first, SystemTime last, const Calendar& calendar,
                                const std::string& localeTag);

    // The seven short stand-alone weekday names of the locale, Sunday's first.
    static std::vector<std::string> shortStandaloneWeekdays(const std::string& localeTag);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vellumo
