/*
 * Formats time spans and dates through ICU, joins lists and counts characters. Spans and dates
 * share formattingLocale, which is worked out anew on each call, so a changed locale applies from
 * the next call on. Failures reported by ICU end as an empty string, or as a simpler count in
 * characterCount, not as an exception.
 */
#include "common/CopyFormatting.h"

#include "Strings.h"
#include "foundation/ListFormat.h"

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <memory>

namespace vellumo::ui {

namespace {

icu::Locale formattingLocale()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(Strings::formattingLocale(), status);
    // A language tag that ICU cannot parse falls back to English, so callers need no error path of
    // their own.
    return U_SUCCESS(status) ? locale : icu::Locale::getEnglish();
}

std::string utf8Text(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Takes amounts paired with ICU factory functions, so a unit is created only when its measure is
// built. One status runs through all the steps, and a failure in any of them gives an empty
// string, as does an empty list.
std::string formattedMeasures(const std::vector<std::pair<std::int64_t, icu::MeasureUnit* (*)(UErrorCode&)>>& parts)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(formattingLocale(), UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    for (const auto& [amount, makeUnit] : parts) {
        if (U_FAILURE(status))
            break;
        // The Measure adopts the unit that makeUnit allocates, so nothing here deletes it.
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(amount)), makeUnit(status), status);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    if (U_SUCCESS(status) && !measures.empty())
        format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    return U_SUCCESS(status) ? utf8Text(text) : std::string{};
}

} // namespace

// Integer division drops the remainder: 119 seconds in minutes gives 1, and 59 gives 0 rather than
// an empty string.
std::string abbreviatedTimeSpan(std::int64_t seconds, TimeUnit unit)
{
    switch (unit) {
    case TimeUnit::minute:
        return formattedMeasures({{seconds / 60, &icu::MeasureUnit::createMinute}});
    case TimeUnit::hour:
        return formattedMeasures({{seconds / 3600, &icu::MeasureUnit::createHour}});
    case TimeUnit::day:
        return formattedMeasures({{seconds / 86400, &icu::MeasureUnit::createDay}});
    }
    return {};
}

std::string abbreviatedHoursAndMinutes(std::int64_t seconds)
{
    // Negative spans also stop here. From 60 seconds on, at least one part below is above zero, so
    // the list is never empty: 5400 gives 1 hour and 30 minutes, 3659 gives 1 hour alone.
    if (seconds < 60)
        return {};
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds % 3600) / 60;
    std::vector<std::pair<std::int64_t, icu::MeasureUnit* (*)(UErrorCode&)>> parts;
    if (hours > 0)
        parts.emplace_back(hours, &icu::MeasureUnit::createHour);
    if (minutes > 0)
        parts.emplace_back(minutes, &icu::MeasureUnit::createMinute);
    return formattedMeasures(parts);
}

std::string abbreviatedDate(std::chrono::system_clock::time_point moment)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, formattingLocale()));
    if (!format)
        return {};
    // UDate counts milliseconds since the Unix epoch, so the clock's own tick must be converted
    // first.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    return utf8Text(text);
}

std::size_t characterCount(std::string_view text)
{
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the count falls back to code points, so a letter followed by a
    // combining accent counts as 2 instead of 1.
    if (U_FAILURE(status) || !characters)
        return static_cast<std::size_t>(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    // Each step lands on the end of one cluster, so the steps equal the clusters; an empty text
    // gives DONE at once and counts 0.
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        ++count;
    return count;
}

bool fillsTemplate(std::string_view shape, std::string_view marker, std::string_view message)
{
    const std::size_t at = shape.find(marker);
    // Searching for an empty marker succeeds at position 0, so it has to be refused separately.
    if (marker.empty() || at == std::string_view::npos)
        return false;
    const std::string_view prefix = shape.substr(0, at);
    const std::string_view suffix = shape.substr(at + marker.size());
    // The length test also stops prefix and suffix from sharing characters: with shape "aXa" and
    // marker "X", the message "a" starts and ends correctly, but 1 is not greater than 2.
    return characterCount(message) > characterCount(prefix) + characterCount(suffix) && message.starts_with(prefix)
        && message.ends_with(suffix);
}

std::string conjunctionList(const std::vector<std::string>& items)
{
    return vellumo::conjunctionList(items, Strings::formattingLocale());
}

} // namespace vellumo::ui
