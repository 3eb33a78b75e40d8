#include "shell/LoginItem.h"

#include "foundation/AppIdentity.h"
#include "foundation/AppPaths.h"
#include "foundation/FileSystem.h"

#include <cstdlib>
#include <sstream>

namespace vellumo {

namespace {

std::filesystem::path configHome()
{
    const char* value = std::getenv("XDG_CONFIG_HOME");
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return AppPaths::home() / ".config";
}

// Desktop-entry Exec values quote arguments containing reserved characters and escape
// '"', '`', '$' and '\' inside the quotes.
std::string quotedExec(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A desktop-entry string value: backslash and the control characters escaped.
std::string escapedString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool valueIs(const std::string& contents, const std::string& key, const std::string& value)
{
    std::istringstream lines(contents);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1) == value;
        }
    }
    return false;
}

} // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::filesystem::path program)
    : folder_(std::move(autostartFolder)), program_(std::move(program))
{
}

std::filesystem::path LoginItem::entryPath() const { return folder_ / AppIdentity::desktopFileName(); }

LoginItem LoginItem::standard()
{
    std::error_code ignored;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return LoginItem(configHome() / "autostart", program);
}

std::string LoginItem::entryContents() const
{
    // TryExec: once the program is gone (the package removed), desktops skip the entry instead
    // of failing to start it at every login.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(AppIdentity::displayName) + "\n"
           "Exec=" + quotedExec(program_.string()) + " " + std::string(autostartArgument) + "\n"
           "TryExec=" + escapedString(program_.string()) + "\n"
           "Icon=" + std::string(AppIdentity::id) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LoginItem::setEnabled(bool enabled) const
{
    auto& files = FileSystem::current();
    if (enabled) {
        if (auto error = files.createDirectories(folder_)) {
            throw Error(error, "cannot create the autostart folder " + folder_.string());
        }
        if (auto error = files.writeFileAtomically(entryPath(), entryContents())) {
            throw Error(error, "cannot write the autostart entry " + entryPath().string());
        }
        return;
    }
    auto error = files.removeFile(entryPath());
    if (error && error != std::errc::no_such_file_or_directory) {
        throw Error(error, "cannot remove the autostart entry " + entryPath().string());
    }
}

void LoginItem::refresh() const
{
    auto& files = FileSystem::current();
    if (state() != State::enabled) return;
    auto read = files.readFile(entryPath());
    if (read.ok() && read.contents == entryContents()) return;
    if (auto error = files.writeFileAtomically(entryPath(), entryContents())) {
        throw Error(error, "cannot write the autostart entry " + entryPath().string());
    }
}

LoginItem::State LoginItem::state() const
{
    auto read = FileSystem::current().readFile(entryPath());
    if (!read.ok()) {
        return State::notRegistered;
    }
    // Desktops switch an entry off with Hidden=true or X-GNOME-Autostart-enabled=false.
    if (valueIs(read.contents, "Hidden", "true") || valueIs(read.contents, "X-GNOME-Autostart-enabled", "false")) {
        return State::notRegistered;
    }
    return State::enabled;
}

} // namespace vellumo
