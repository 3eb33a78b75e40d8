#pragma once

#include "StringCatalogue.h"
#include "StringFormat.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Every user-visible text, by dotted key. The comment says translators where and how
// the text is used; it is not read at run time, but the build checks that every key
// used in a lookup call is in the catalogue (see catalog/README.md).
//
// The catalogue is found once, beside the program ("VellumoCore_VellumoStrings.bundle"
// in ../share/vellumo, share/vellumo or the program's own folder). Without it the
// English texts compiled into the library are used and an error is logged.
struct Strings {
    static std::string localized(std::string_view key, std::string_view comment);
    static std::string format(std::string_view key, std::string_view comment, const StringArguments& arguments);
    static std::string plural(std::string_view key, std::string_view comment, long long count);

    // BCP-47 tag of the locale in which views format dates and numbers: the current
    // locale with the language the texts come out in.
    static std::string formattingLocale();
    // See StringCatalogue::localeMatching; without preferences, the user's own.
    static std::string localeMatchingBundle(std::string_view locale, const std::vector<std::string>& preferences = {});

    // The catalogue in use, found on first use and kept for the life of the process.
    static const StringCatalogue& bundle();

    // Where lookup problems are reported (standard error until the application installs
    // its logger). Thread-safe; the handler may be called from any thread.
    using LogHandler = std::function<void(const std::string& message, bool isError)>;
    static void setLogHandler(LogHandler handler);
    static void log(const std::string& message, bool isError);

    // The first catalogue bundle that opens in the folders, in order; the built-in
    // English catalogue (with an error logged) when none does.
    static StringCatalogue loadBundle(const std::vector<std::string>& folders);
    // Folders searched for the catalogue bundle, in order.
    static std::vector<std::string> bundleSearchFolders();
    static constexpr std::string_view bundleName = "VellumoCore_VellumoStrings.bundle";
    static constexpr std::string_view catalogueFileName = "strings.json";
};

} // namespace vellumo
