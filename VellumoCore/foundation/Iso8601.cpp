/*
 * Converts between clock time points and Internet date-time text in UTC. Both formatters go
 * through split, which floors the time to whole seconds and days and lets civilFromDays find the
 * date. Parsing runs the other way: it checks the text column by column and hands only a real
 * calendar date to daysFromCivil. The two calendar functions are inverses and count years from 1
 * March, so a leap day comes last in its year.
 */
#include "foundation/Iso8601.h"

#include <fmt/format.h>

namespace vellumo {

long long daysFromCivil(int y, unsigned m, unsigned d)
{
    // January and February belong to the year that began the previous March.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: year -1 gives
    // -400 / 400 = era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here. The five months from March hold 153 days, so (153 * 1 + 2) / 5 = 31
    // days precede April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01; subtracting it makes the
    // epoch day 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& year, unsigned& month, unsigned& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year. The last day of an era,
    // 146096, becomes 145999 and yields year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (month <= 2));
}

namespace {

struct Parts {
    int year;
    unsigned month, day, hour, minute, second;
    long long millis;
};

Parts split(SystemTime time)
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Rounds down before the epoch too, so the remainders stay non-negative: -1 ms gives second -1
    // with 999 ms, then day -1, which prints as 1969-12-31T23:59:59.999Z.
    long long secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    long long millis = ms - secs * 1000;
    long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    long long rem = secs - days * 86400;
    Parts p{};
    civilFromDays(days, p.year, p.month, p.day);
    p.hour = static_cast<unsigned>(rem / 3600);
    p.minute = static_cast<unsigned>(rem % 3600 / 60);
    p.second = static_cast<unsigned>(rem % 60);
    p.millis = millis;
    return p;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value)
{
    // The bounds check lets parse ask for columns that a short text does not have.
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int y, unsigned m)
{
    static const unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12; parse tests that earlier in the same condition.
    return m == 2 && isLeap(y) ? 29 : table[m - 1];
}

} // namespace

std::string Iso8601::format(SystemTime time)
{
    Parts p = split(time);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string Iso8601::formatWithMilliseconds(SystemTime time)
{
    Parts p = split(time);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", p.year, p.month, p.day, p.hour, p.minute,
                       p.second, p.millis);
}

std::optional<SystemTime> Iso8601::parse(std::string_view s, bool allowFractionalSeconds)
{
    unsigned year, month, day, hour, minute, second;
    // The size test must precede the direct indexing. 20 is the 19 characters up to the seconds
    // plus at least one for the zone.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(static_cast<int>(year), month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    std::size_t at = 19;
    long long nanos = 0;
    if (at < s.size() && s[at] == '.') {
        if (!allowFractionalSeconds) return std::nullopt;
        ++at;
        std::size_t start = at;
        // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits the
        // scale reaches 0 and further digits are accepted but add nothing.
        long long scale = 100000000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            nanos += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    if (at >= s.size()) return std::nullopt;

    long long offsetSeconds = 0;
    if (s[at] == 'Z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        unsigned oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below, so 14:00+02:00 becomes 12:00 UTC.
        offsetSeconds = static_cast<long long>(oh * 3600 + om * 60) * (s[at] == '+' ? 1 : -1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;

    long long secs = daysFromCivil(static_cast<int>(year), month, day) * 86400 + hour * 3600 + minute * 60 + second -
                     offsetSeconds;
    using namespace std::chrono;
    // The clock counts nanoseconds in 64 bits (about 1678 to 2262); a date beyond that
    // cannot be represented and is refused rather than wrapped.
    constexpr long long limit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    // The second taken off the limit leaves room for the fraction added next.
    if (secs < -limit || secs > limit) return std::nullopt;
    return SystemTime(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

} // namespace vellumo
