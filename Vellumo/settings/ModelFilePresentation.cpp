/*
 * Formats byte counts for a locale and picks the state a model's file control shows. The state
 * comes from three sources in order of precedence: a running measurement, then a download, then
 * what is on disk. Sizes found on disk are formatted here, while the size of a model still to be
 * fetched arrives as finished text.
 */
#include "settings/ModelFilePresentation.h"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cstdlib>
#include <string>

namespace vellumo {

std::string fileByteCount(std::int64_t bytes, const std::string& localeTag)
{
    namespace number = icu::number;
    // The unit is chosen by magnitude, so a negative count gets the same unit as its positive twin
    // and keeps its sign in value.
    const double magnitude = static_cast<double>(std::llabs(bytes));
    // Bytes below a kilobyte, whole kilobytes, megabytes with one decimal, gigabytes and up with two.
    icu::MeasureUnit unit = icu::MeasureUnit::getByte();
    double value = static_cast<double>(bytes);
    int fractionDigits = 0;
    // Units are decimal: 1,234,567,890 bytes become 1.23 gigabytes. The choice is made before
    // rounding, so 999,999 bytes show as 1000 kilobytes, not 1 megabyte.
    if (magnitude >= 1e12) {
        unit = icu::MeasureUnit::getTerabyte();
        value /= 1e12;
        fractionDigits = 2;
    } else if (magnitude >= 1e9) {
        unit = icu::MeasureUnit::getGigabyte();
        value /= 1e9;
        fractionDigits = 2;
    } else if (magnitude >= 1e6) {
        unit = icu::MeasureUnit::getMegabyte();
        value /= 1e6;
        fractionDigits = 1;
    } else if (magnitude >= 1e3) {
        unit = icu::MeasureUnit::getKilobyte();
        value /= 1e3;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so without this reset the formatting
        // below would fail as well.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getEnglish();
    }
    const auto formatter = number::NumberFormatter::withLocale(locale)
                               .unit(unit)
                               .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                               .precision(number::Precision::maxFraction(fractionDigits));
    std::string text;
    const icu::UnicodeString formatted = formatter.formatDouble(value, status).toString(status);
    if (U_SUCCESS(status)) formatted.toUTF8String(text);
    // If ICU fails, text is still empty and the plain byte count is shown instead.
    if (text.empty()) text = std::to_string(bytes) + " B";
    return text;
}

ui::ModelFileState modelFileState(bool measuring, const std::optional<ModelDownloadProgress>& download, const ModelState& onDisk,
                                  const std::string& size, const std::optional<std::string>& purpose, const std::string& locale)
{
    // Checked first because onDisk is a plain value here, with no way of its own to say that it is
    // not known yet.
    if (measuring) return ui::ModelFileState::checking();
    if (download) return ui::ModelFileState::downloading(download->fraction, size);
    if (const auto* incomplete = std::get_if<ModelState::Incomplete>(&onDisk.value))
        return ui::ModelFileState::incomplete(fileByteCount(incomplete->bytesOnDisk, locale),
                                              incomplete->detail.empty() ? std::nullopt : std::optional<std::string>(incomplete->detail));
    if (const auto* ready = std::get_if<ModelState::Ready>(&onDisk.value))
        return ui::ModelFileState::ready(fileByteCount(ready->bytesOnDisk, locale));
    return ui::ModelFileState::notDownloaded(size, purpose);
}

} // namespace vellumo
