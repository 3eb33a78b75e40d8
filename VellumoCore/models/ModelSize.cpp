#include "models/ModelSize.h"

#include "Strings.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>

namespace vellumo {

std::string ModelSize::label(std::int64_t bytes, std::string_view locale)
{
    if (bytes < 1)
        return Strings::localized("modelSize.unmeasured", "A model's download size has not been measured.");

    // Halves away from zero, as std::llround does.
    long long mb = std::llround(static_cast<double>(bytes) / 1'000'000.0);
    bool gigabytes = mb > 999;
    double value = gigabytes ? static_cast<double>(bytes) / 1'000'000'000.0 : static_cast<double>(mb);

    std::string text;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale = icu::Locale::forLanguageTag(std::string(locale), status);
    if (U_SUCCESS(status)) {
        namespace number = icu::number;
        auto formatter = number::NumberFormatter::withLocale(icuLocale)
                             .precision(number::Precision::minMaxFraction(0, gigabytes ? 1 : 0))
                             .roundingMode(UNUM_ROUND_HALFEVEN);
        icu::UnicodeString formatted = formatter.formatDouble(value, status).toString(status);
        if (U_SUCCESS(status)) formatted.toUTF8String(text);
    }
    if (text.empty()) text = gigabytes ? fmt::format("{}", value) : fmt::format("{}", mb);
    return text + (gigabytes ? " GB" : " MB");
}

} // namespace vellumo
