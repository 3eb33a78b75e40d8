#include "StringCatalogue.h"

#include "Strings.h"

#include <nlohmann/json.hpp>
#include <unicode/localebuilder.h>
#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vellumo {

namespace generated {
// Written at build time from the catalogue folder: the English texts only.
extern const char* const englishCatalogueJson;
} // namespace generated

namespace {

icu::Locale localeFromTag(std::string_view tag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status)) return icu::Locale::getRoot();
    return locale;
}

std::string tagOf(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) return "und";
    return tag;
}

bool isPluralCategory(const std::string& name)
{
    static const char* const categories[] = {"zero", "one", "two", "few", "many", "other"};
    return std::any_of(std::begin(categories), std::end(categories), [&](const char* c) { return name == c; });
}

} // namespace

struct StringCatalogue::Data {
    std::map<std::string, StringEntry, std::less<>> entries;
    std::vector<std::string> languages;
    std::vector<icu::Locale> supported;
    std::unique_ptr<icu::LocaleMatcher> matcher;
    std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> pluralRules;
};

StringCatalogue::StringCatalogue(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

std::optional<StringCatalogue> StringCatalogue::parse(std::string_view json, std::string& error)
{
    auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "the catalogue is not a JSON object";
        return std::nullopt;
    }
    auto data = std::make_shared<Data>();
    std::vector<std::string> others;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_object()) {
            error = "entry \"" + key + "\" is not an object";
            return std::nullopt;
        }
        StringEntry entry;
        for (const auto& [field, content] : value.items()) {
            if (field == "comment") {
                if (!content.is_string()) {
                    error = "entry \"" + key + "\" has a comment that is not a text";
                    return std::nullopt;
                }
                entry.comment = content.get<std::string>();
                continue;
            }
            StringLocalization localization;
            if (content.is_string()) {
                localization.text = content.get<std::string>();
            } else if (content.is_object() && !content.empty()) {
                for (const auto& [category, variant] : content.items()) {
                    if (!isPluralCategory(category) || !variant.is_string()) {
                        error = "entry \"" + key + "\" has a bad plural variant \"" + category + "\" in " + field;
                        return std::nullopt;
                    }
                    localization.plural[category] = variant.get<std::string>();
                }
                if (!localization.plural.count("other")) {
                    error = "entry \"" + key + "\" has no \"other\" variant in " + field;
                    return std::nullopt;
                }
            } else {
                error = "entry \"" + key + "\" has a bad value for " + field;
                return std::nullopt;
            }
            if (field != developmentLanguage &&
                std::find(others.begin(), others.end(), field) == others.end())
                others.push_back(field);
            entry.localizations.emplace(field, std::move(localization));
        }
        data->entries.emplace(key, std::move(entry));
    }

    std::sort(others.begin(), others.end());
    data->languages.push_back(std::string(developmentLanguage));
    data->languages.insert(data->languages.end(), others.begin(), others.end());

    UErrorCode status = U_ZERO_ERROR;
    for (const auto& language : data->languages) {
        icu::Locale locale = localeFromTag(language);
        data->supported.push_back(locale);
        status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
        if (U_SUCCESS(status) && rules) data->pluralRules.emplace(language, std::move(rules));
    }
    status = U_ZERO_ERROR;
    icu::LocaleMatcher::Builder builder;
    builder.setSupportedLocales(data->supported.begin(), data->supported.end());
    builder.setDefaultLocale(&data->supported.front());
    data->matcher = std::make_unique<icu::LocaleMatcher>(builder.build(status));
    if (U_FAILURE(status)) {
        error = std::string("locale matcher: ") + u_errorName(status);
        return std::nullopt;
    }
    return StringCatalogue(std::move(data));
}

const StringCatalogue& StringCatalogue::builtInEnglish()
{
    static const StringCatalogue catalogue = [] {
        std::string error;
        auto parsed = parse(generated::englishCatalogueJson, error);
        if (!parsed) {
            // The build checked this text; reaching here means a broken build.
            Strings::log("the built-in English catalogue is damaged: " + error, true);
            std::abort();
        }
        return std::move(*parsed);
    }();
    return catalogue;
}

const StringEntry* StringCatalogue::find(std::string_view key) const
{
    auto found = data_->entries.find(key);
    return found == data_->entries.end() ? nullptr : &found->second;
}

std::size_t StringCatalogue::size() const { return data_->entries.size(); }

const std::vector<std::string>& StringCatalogue::languages() const { return data_->languages; }

std::string StringCatalogue::preferredLanguage(const std::vector<std::string>& preferences) const
{
    std::vector<icu::Locale> desired;
    for (const auto& tag : preferences) {
        icu::Locale locale = localeFromTag(tag);
        if (!locale.isBogus() && locale.getLanguage()[0] != '\0') desired.push_back(locale);
    }
    if (desired.empty()) return data_->languages.front();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::RangeIterator<std::vector<icu::Locale>::iterator> range(desired.begin(), desired.end());
    icu::LocaleMatcher::Result result = data_->matcher->getBestMatchResult(range, status);
    int32_t index = result.getSupportedIndex();
    if (U_FAILURE(status) || index < 0 || static_cast<std::size_t>(index) >= data_->languages.size())
        return data_->languages.front();
    return data_->languages[static_cast<std::size_t>(index)];
}

std::string StringCatalogue::localeMatching(std::string_view localeTag, const std::vector<std::string>& preferences) const
{
    std::string language = preferredLanguage(preferences);
    icu::Locale bundleLanguage = localeFromTag(language);
    if (bundleLanguage.getLanguage()[0] == '\0') return std::string(localeTag);
    icu::Locale locale = localeFromTag(localeTag);

    std::string localeScript = locale.getScript();
    if (localeScript.empty()) {
        // The script a locale implies ("sr-RS" is Cyrillic) counts as its own.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale maximised(locale);
        maximised.addLikelySubtags(status);
        if (U_SUCCESS(status)) localeScript = maximised.getScript();
    }
    std::string bundleScript = bundleLanguage.getScript();
    bool scriptsAgree = bundleScript.empty() || bundleScript == localeScript;
    if (std::string_view(bundleLanguage.getLanguage()) == locale.getLanguage() && scriptsAgree)
        return std::string(localeTag);

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale rebuilt = icu::LocaleBuilder()
                              .setLocale(locale)
                              .setLanguage(bundleLanguage.getLanguage())
                              .setScript(bundleScript)
                              .build(status);
    if (U_FAILURE(status)) return language;
    return tagOf(rebuilt);
}

std::optional<std::string> StringCatalogue::textIn(const StringEntry& entry, std::string_view language,
                                                   const long long* count) const
{
    auto found = entry.localizations.find(language);
    if (found == entry.localizations.end()) return std::nullopt;
    const StringLocalization& localization = found->second;
    if (!localization.isPlural()) return localization.text;

    std::string category = "other";
    if (count) {
        auto rules = data_->pluralRules.find(language);
        if (rules != data_->pluralRules.end()) {
            icu::UnicodeString selected = (*count >= INT32_MIN && *count <= INT32_MAX)
                                              ? rules->second->select(static_cast<int32_t>(*count))
                                              : rules->second->select(static_cast<double>(*count));
            selected.toUTF8String(category = {});
        }
    }
    auto variant = localization.plural.find(category);
    if (variant == localization.plural.end()) variant = localization.plural.find("other");
    return variant->second;
}

std::string StringCatalogue::localized(std::string_view key, const UserLocale& user) const
{
    const StringEntry* entry = find(key);
    if (!entry) return std::string(key);
    if (auto text = textIn(*entry, preferredLanguage(user.preferences), nullptr)) return *text;
    if (auto text = textIn(*entry, developmentLanguage, nullptr)) return *text;
    return std::string(key);
}

std::string StringCatalogue::format(std::string_view key, const StringArguments& arguments, const UserLocale& user) const
{
    const StringEntry* entry = find(key);
    std::string language = preferredLanguage(user.preferences);
    std::optional<std::string> text =
        entry && language != developmentLanguage ? textIn(*entry, language, nullptr) : std::nullopt;
    if (text) {
        if (auto filled = StringFormat::fill(*text, arguments, user.locale)) return *filled;
        Strings::log("text \"" + std::string(key) + "\" in " + language + " does not fit its " +
                         std::to_string(arguments.size()) + " arguments; using English",
                     true);
    }
    std::optional<std::string> english = entry ? textIn(*entry, developmentLanguage, nullptr) : std::nullopt;
    std::string fallback = english ? *english : std::string(key);
    if (auto filled = StringFormat::fill(fallback, arguments, user.locale)) return *filled;
    Strings::log("text \"" + std::string(key) + "\" in English does not fit its " + std::to_string(arguments.size()) +
                     " arguments; shown unfilled",
                 true);
    return fallback;
}

std::string StringCatalogue::plural(std::string_view key, long long count, const UserLocale& user) const
{
    const StringEntry* entry = find(key);
    std::string language = preferredLanguage(user.preferences);
    std::string formatting = localeMatching(user.locale, user.preferences);
    StringArguments arguments{count};

    auto fill = [&](const std::string& text) -> std::optional<std::string> {
        // A variant may leave the number out ("One meeting"), which is fine.
        auto kinds = StringFormat::placeholders(text);
        if (kinds && kinds->empty()) return text;
        return StringFormat::fill(text, arguments, formatting);
    };

    std::optional<std::string> text =
        entry && language != developmentLanguage ? textIn(*entry, language, &count) : std::nullopt;
    if (text) {
        if (auto filled = fill(*text)) return *filled;
        Strings::log("plural text \"" + std::string(key) + "\" in " + language +
                         " does not take one integer; using English",
                     true);
    }
    std::optional<std::string> english = entry ? textIn(*entry, developmentLanguage, &count) : std::nullopt;
    std::string fallback = english ? *english : std::string(key);
    if (auto filled = fill(fallback)) return *filled;
    Strings::log("plural text \"" + std::string(key) + "\" in English does not take one integer; shown unfilled", true);
    return fallback;
}

} // namespace vellumo
