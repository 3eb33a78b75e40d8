#include "platform/PowerSourceSysfs.h"

#include "foundation/FileSystem.h"

#include <cerrno>
#include <poll.h>

namespace vellumo {

namespace {

std::string attribute(const std::filesystem::path& supply, const char* name)
{
    const FileRead read = FileSystem::current().readFile(supply / name);
    std::string text = read.ok() ? read.contents : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool isExternalSupply(const std::filesystem::path& supply)
{
    const std::string type = attribute(supply, "type");
    const bool charger = type == "Mains" || type.rfind("USB", 0) == 0;
    // A supply with scope "Device" belongs to a peripheral (a mouse's battery, a phone's charger port).
    return charger && attribute(supply, "scope") != "Device";
}

} // namespace

PowerSourceSysfs::PowerSourceSysfs(std::filesystem::path folder, std::chrono::milliseconds pollInterval)
    : folder_(std::move(folder)), pollInterval_(pollInterval)
{
}

PowerSourceSysfs::~PowerSourceSysfs() { thread_.stop(); }

bool PowerSourceSysfs::isOnMainsPower() const
{
    std::vector<DirectoryEntry> entries;
    if (FileSystem::current().listDirectory(folder_, entries)) {
        return true; // no supply information at all: mains
    }
    bool anyExternal = false;
    for (const auto& entry : entries) {
        const auto supply = folder_ / entry.name;
        if (!isExternalSupply(supply)) {
            continue;
        }
        const std::string online = attribute(supply, "online");
        if (online.empty()) {
            continue; // unreadable: it tells nothing
        }
        anyExternal = true;
        if (online == "1") {
            return true;
        }
    }
    return !anyExternal;
}

bool PowerSourceSysfs::subscribe(std::function<void()> notify)
{
    const auto interval = static_cast<int>(pollInterval_.count());
    thread_.stop();
    // Read before returning, so a change right after `subscribe` is not taken for the starting state.
    bool last = isOnMainsPower();
    thread_.start([this, notify = std::move(notify), interval, last](int wakeFd) mutable {
        while (true) {
            pollfd wake{wakeFd, POLLIN, 0};
            const int ready = ::poll(&wake, 1, interval);
            if (ready > 0 || (ready < 0 && errno != EINTR)) {
                return; // woken to stop
            }
            const bool now = isOnMainsPower();
            if (now != last) {
                last = now;
                notify();
            }
        }
    });
    return true;
}

void PowerSourceSysfs::unsubscribe() { thread_.stop(); }

} // namespace vellumo
