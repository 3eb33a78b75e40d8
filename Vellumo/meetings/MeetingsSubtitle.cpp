#include "meetings/MeetingsSubtitle.h"

#include "Strings.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>

namespace vellumo {

namespace {

std::string groupedInteger(std::int64_t value, const std::string& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format)
        return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string MeetingsSubtitle::recorded(const std::optional<std::int64_t>& count, const std::optional<std::string>& detail)
{
    std::string text;
    if (count)
        text = Strings::plural("meetings.subtitle.recorded", "How many recordings are stored on this computer.", *count);
    if (detail)
        text += (text.empty() ? "" : " \u00B7 ") + *detail;
    return text;
}

std::string MeetingsSubtitle::results(std::int64_t matched, std::int64_t total, const std::string& query,
                                      const std::optional<std::string>& rangeLabel, const std::string& localeTag)
{
    const std::string totalText = groupedInteger(total, localeTag);
    if (rangeLabel)
        return Strings::format("meetings.subtitle.resultsInRange",
                               "Meeting search results: matched count, total count, query, then date range.",
                               {matched, totalText, query, *rangeLabel});
    return Strings::format("meetings.subtitle.results", "Meeting search results: matched count, total count, then query.",
                           {matched, totalText, query});
}

} // namespace vellumo
