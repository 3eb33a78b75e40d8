#include "shell/CommandLine.h"

#include "foundation/AppIdentity.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vellumo {

namespace {

// Options QGuiApplication reads from the command line; the first group takes a value
// ("-platform xcb" or "-platform=xcb"). Session managers restart a program with -session.
constexpr std::array<std::string_view, 15> qtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "style",    "stylesheet",         "display",       "geometry", "session",       "name",        "title",
    "visual"};
// -qmljsdebugger always carries its value after "=".
constexpr std::array<std::string_view, 6> qtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};

std::string usageLine()
{
    return "Usage: " + std::string(AppIdentity::executable) + " [--autostart] [--help] [--version]\n";
}

std::string helpText()
{
    return usageLine() +
           "\n"
           "Records meetings and transcribes them on this computer. The program lives in the\n"
           "system tray and shows its window when started; starting it again shows the\n"
           "window of the running one.\n"
           "\n"
           "Options:\n"
           "      --autostart  Start in the tray without showing the window (the login entry\n"
           "                   passes it).\n"
           "  -h, --help       Show this help and exit.\n"
           "  -V, --version    Show the version and exit.\n"
           "\n"
           "Qt's own options (-platform, -style, -session, …) are passed on to Qt.\n";
}

CommandLine usageError(const std::string& message)
{
    return {CommandLine::Action::usageError, std::string(AppIdentity::executable) + ": " + message + "\n" + usageLine()};
}

// The option's name without its dashes and any "=value".
std::string_view optionName(std::string_view argument)
{
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments)
{
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") return {Action::help, helpText()};
        if (argument == "-V" || argument == "--version") {
            return {Action::version, std::string(AppIdentity::executable) + " " + std::string(AppIdentity::version) + "\n"};
        }
        if (argument == "--autostart") {
            result.atLogin = true;
            continue;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            return usageError("unexpected argument '" + std::string(argument) + "'");
        }
        const std::string_view name = optionName(argument);
        if (contains(qtFlags, name)) continue;
        if (contains(qtOptionsWithValue, name)) {
            if (argument.find('=') != std::string_view::npos) continue;
            if (i + 1 == arguments.size()) return usageError("option '" + std::string(argument) + "' needs a value");
            ++i;
            continue;
        }
        return usageError("unknown option '" + std::string(argument) + "'");
    }
    return result;
}

} // namespace vellumo
