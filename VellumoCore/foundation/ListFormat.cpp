/*
 * Joins items through ICU's list formatter for the locale, with a plain comma join as the
 * fallback. One status value runs through every ICU step, so a failure at any of them, formatting
 * included, leads to the fallback.
 */
#include "foundation/ListFormat.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>

#include <memory>

namespace vellumo {

std::string conjunctionList(const std::vector<std::string>& items, const std::string& localeTag)
{
    // A single item needs no joining and is returned unchanged.
    if (items.size() == 1)
        return items.front();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    std::unique_ptr<icu::ListFormatter> format(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    std::vector<icu::UnicodeString> texts;
    for (const std::string& item : items)
        texts.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && format)
        format->format(texts.data(), static_cast<int32_t>(texts.size()), joined, status);
    std::string out;
    if (U_FAILURE(status) || !format) {
        // An empty list gives an empty string here.
        for (const std::string& item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    }
    joined.toUTF8String(out);
    return out;
}

} // namespace vellumo
