#pragma once

#include "StringFormat.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// The user's language settings: the locale dates and numbers are formatted in,
// and the languages the user prefers for texts, most preferred first. Tags are BCP-47.
struct UserLocale {
    std::string locale;
    std::vector<std::string> preferences;

    // From LANGUAGE, LC_ALL, LC_MESSAGES and LANG, read anew on every call. The first
    // set one of LC_ALL, LC_MESSAGES, LANG names the locale; LANGUAGE (a colon-separated
    // list) puts its languages first, except under the "C"/"POSIX" locale where, as
    // with gettext, it is ignored and texts are English.
    static UserLocale fromEnvironment();

    // "de_DE.UTF-8@euro" -> "de-DE", "sr_RS@latin" -> "sr-Latn-RS"; nullopt for
    // "C", "POSIX", empty or unparsable names.
    static std::optional<std::string> tagFromPosix(std::string_view name);
};

// One key's text in one language: a plain text or plural variants keyed by the
// CLDR categories ("zero", "one", "two", "few", "many", "other").
struct StringLocalization {
    std::string text;
    std::map<std::string, std::string> plural;
    bool isPlural() const { return !plural.empty(); }
};

struct StringEntry {
    std::string comment;
    std::map<std::string, StringLocalization, std::less<>> localizations;
};

// An immutable string catalogue:
//   { "<dotted.key>": { "comment": "<for translators>",
//                       "en": "<text>" | { "one": "...", "other": "..." }, "de": ..., ... }, ... }
// English is the development language: it is used for keys a language lacks, and
// is the language of last resort when nothing the user prefers is offered.
class StringCatalogue {
public:
    static constexpr std::string_view developmentLanguage = "en";

    // nullopt with `error` set when the text is not a catalogue of that shape.
    static std::optional<StringCatalogue> parse(std::string_view json, std::string& error);
    // The English catalogue compiled into the library.
    static const StringCatalogue& builtInEnglish();

    const StringEntry* find(std::string_view key) const;
    std::size_t size() const;
    // Every language with at least one text, the development language first.
    const std::vector<std::string>& languages() const;

    // The catalogue language ICU's locale matcher picks for the preferences (the
    // development language when none is close enough).
    std::string preferredLanguage(const std::vector<std::string>& preferences) const;

    // The given locale with its language (and script) replaced by the catalogue
    // language picked for `preferences`, so dates and numbers read in the language of
    // the texts while the region and other preferences are kept ("pt-DE" -> "en-DE").
    std::string localeMatching(std::string_view locale, const std::vector<std::string>& preferences) const;

    // A missing key gives the key itself.
    std::string localized(std::string_view key, const UserLocale& user) const;
    // Fills the text with the arguments in the user's locale. Arguments that do not fit
    // the text's placeholders are logged and the English text is used instead (left
    // unfilled when it does not fit either).
    std::string format(std::string_view key, const StringArguments& arguments, const UserLocale& user) const;
    // Picks the plural variant for count by the CLDR rules of the text's language and
    // fills it with the count in the matching formatting locale.
    std::string plural(std::string_view key, long long count, const UserLocale& user) const;

private:
    struct Data;
    explicit StringCatalogue(std::shared_ptr<const Data> data);
    // The text (or the plural variant for count) of key in language, if there is one.
    std::optional<std::string> textIn(const StringEntry& entry, std::string_view language,
                                      const long long* count) const;
    std::shared_ptr<const Data> data_;
};

} // namespace vellumo
