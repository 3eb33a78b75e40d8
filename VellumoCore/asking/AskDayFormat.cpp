/*
 * Formats and parses times with an ICU formatter fixed to one English locale, so results don't
 * vary with the user's language. The constructor sets pattern, zone and strictness once, and
 * format and parse then share that formatter, converting between SystemTime and ICU's
 * milliseconds.
 */
#include "asking/AskDayFormat.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>

namespace vellumo {

namespace {

// Rounds down rather than toward zero, so half a millisecond before the epoch becomes -1, not 0.
UDate udateOf(SystemTime time)
{
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

SystemTime timeOf(UDate date)
{
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(date))));
}

} // namespace

struct AskDayFormat::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

AskDayFormat::AskDayFormat(std::string_view pattern, const std::string& timeZoneID) : impl_(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale("en_US_POSIX"), status);
    // The formatter takes ownership of the zone object, so it must not be deleted here. An empty
    // id selects the host's zone.
    impl_->format->adoptTimeZone(timeZoneID.empty() ? icu::TimeZone::detectHostTimeZone()
                                                    : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    // Strict parsing refuses impossible dates such as 2024-02-30 instead of rolling them into
    // March.
    impl_->format->setLenient(false);
}

// Defaulted here because destroying the Impl pointer needs the complete type.
AskDayFormat::AskDayFormat(AskDayFormat&&) noexcept = default;
AskDayFormat::~AskDayFormat() = default;

std::string AskDayFormat::format(SystemTime time) const
{
    icu::UnicodeString text;
    impl_->format->format(udateOf(time), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<SystemTime> AskDayFormat::parse(std::string_view text) const
{
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate date = impl_->format->parse(source, position);
    // The second test rejects trailing text: "2024-03-05x" under yyyy-MM-dd stops at 10 of 11
    // units and yields nothing.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    return timeOf(date);
}

// Builds a new formatter on each call; for many dates, keep one AskDayFormat and reuse it.
std::string AskDayFormat::day(SystemTime time, const std::string& timeZoneID)
{
    return AskDayFormat("yyyy-MM-dd", timeZoneID).format(time);
}

} // namespace vellumo
