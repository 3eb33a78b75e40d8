#include "Strings.h"

#include <unicode/locid.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace vellumo {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

Strings::LogHandler& logHandler()
{
    static Strings::LogHandler handler;
    return handler;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return contents.str();
}

std::filesystem::path programFolder()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path();
}

} // namespace

std::optional<std::string> UserLocale::tagFromPosix(std::string_view name)
{
    std::string base(name.substr(0, name.find_first_of(".@")));
    std::string modifier;
    if (auto at = name.find('@'); at != std::string_view::npos) modifier = std::string(name.substr(at + 1));
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;

    std::string language = base, region;
    if (auto underscore = base.find('_'); underscore != std::string::npos) {
        language = base.substr(0, underscore);
        region = base.substr(underscore + 1);
    }
    std::string tag = language;
    if (modifier == "latin") tag += "-Latn";
    else if (modifier == "cyrillic") tag += "-Cyrl";
    if (!region.empty()) tag += "-" + region;

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
    status = U_ZERO_ERROR;
    std::string normalised = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) return std::nullopt;
    return normalised;
}

UserLocale UserLocale::fromEnvironment()
{
    std::string posix;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        posix = environment(name);
        if (!posix.empty()) break;
    }
    std::optional<std::string> locale = tagFromPosix(posix);
    bool plainC = !posix.empty() && !locale;

    UserLocale user;
    if (!plainC) {
        std::string list = environment("LANGUAGE");
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (auto tag = tagFromPosix(std::string_view(list).substr(start, end - start))) user.preferences.push_back(*tag);
            start = end + 1;
        }
    }
    if (locale) {
        user.locale = *locale;
        user.preferences.push_back(*locale);
    } else if (!user.preferences.empty()) {
        user.locale = user.preferences.front();
    } else {
        user.locale = "en-US";
        user.preferences.push_back("en-US");
    }
    return user;
}

std::vector<std::string> Strings::bundleSearchFolders()
{
    std::vector<std::string> folders;
    auto program = programFolder();
    if (program.empty()) return folders;
    folders.push_back((program.parent_path() / "share" / "vellumo").string()); // installed: bin/../share/vellumo
    folders.push_back((program / "share" / "vellumo").string());
    folders.push_back(program.string());
    return folders;
}

StringCatalogue Strings::loadBundle(const std::vector<std::string>& folders)
{
    std::string problems;
    for (const auto& folder : folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        auto file = std::filesystem::path(folder) / bundleName / catalogueFileName;
        if (!std::filesystem::exists(file, error)) continue;
        auto contents = readWholeFile(file);
        if (!contents) {
            problems += "; " + file.string() + " cannot be read";
            continue;
        }
        std::string parseError;
        if (auto catalogue = StringCatalogue::parse(*contents, parseError)) return std::move(*catalogue);
        problems += "; " + file.string() + ": " + parseError;
    }
    log("unable to find bundle named VellumoCore_VellumoStrings" + problems + "; using the built-in English texts",
        true);
    return StringCatalogue::builtInEnglish();
}

const StringCatalogue& Strings::bundle()
{
    // Found once, safely against concurrent first use, and kept for the life of the process.
    static const StringCatalogue catalogue = loadBundle(bundleSearchFolders());
    return catalogue;
}

std::string Strings::localized(std::string_view key, std::string_view)
{
    return bundle().localized(key, UserLocale::fromEnvironment());
}

std::string Strings::format(std::string_view key, std::string_view, const StringArguments& arguments)
{
    return bundle().format(key, arguments, UserLocale::fromEnvironment());
}

std::string Strings::plural(std::string_view key, std::string_view, long long count)
{
    return bundle().plural(key, count, UserLocale::fromEnvironment());
}

std::string Strings::formattingLocale()
{
    UserLocale user = UserLocale::fromEnvironment();
    return bundle().localeMatching(user.locale, user.preferences);
}

std::string Strings::localeMatchingBundle(std::string_view locale, const std::vector<std::string>& preferences)
{
    if (!preferences.empty()) return bundle().localeMatching(locale, preferences);
    return bundle().localeMatching(locale, UserLocale::fromEnvironment().preferences);
}

void Strings::setLogHandler(LogHandler handler)
{
    std::lock_guard lock(logMutex());
    logHandler() = std::move(handler);
}

void Strings::log(const std::string& message, bool isError)
{
    LogHandler handler;
    {
        std::lock_guard lock(logMutex());
        handler = logHandler();
    }
    if (handler)
        handler(message, isError);
    else
        std::fprintf(stderr, "vellumo strings %s: %s\n", isError ? "error" : "info", message.c_str());
}

} // namespace vellumo
