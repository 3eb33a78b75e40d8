/*
 * Writes log lines to journald or to syslog behind one handle interface. `SystemLog::handle` picks
 * the backend when it creates the handle, and the handle keeps it even if journald comes or goes
 * later. Both backends map the error level to `LOG_ERR` and the standard level to `LOG_NOTICE`.
 */
#include "platform/SystemLog.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <mutex>

namespace vellumo {

namespace {

constexpr const char* kIdentifier = "vellumo";

class JournalHandle : public SystemLogHandle {
public:
    JournalHandle(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category))
    {
    }
    bool isEnabled(SystemLogLevel) const override { return true; }
    void log(SystemLogLevel level, std::string_view text) override
    {
        const std::string message(text);
        // Each format takes the one value after it, and the null pointer ends the list. The text
        // is passed as a value, so a percent sign in it is not read as a format.
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", level == SystemLogLevel::error ? LOG_ERR : LOG_NOTICE,
                        "SYSLOG_IDENTIFIER=%s", kIdentifier, "VELLUMO_SUBSYSTEM=%s", subsystem_.c_str(),
                        "VELLUMO_CATEGORY=%s", category_.c_str(), nullptr);
    }

private:
    std::string subsystem_;
    std::string category_;
};

class SyslogHandle : public SystemLogHandle {
public:
    explicit SyslogHandle(std::string category) : category_(std::move(category))
    {
        static std::once_flag opened;
        // `openlog` sets state for the whole process, so it runs once however many handles exist.
        // It may keep the pointer it is given, which a string literal allows.
        std::call_once(opened, [] { openlog(kIdentifier, LOG_PID, LOG_USER); });
    }
    bool isEnabled(SystemLogLevel level) const override
    {
        int priority = level == SystemLogLevel::error ? LOG_ERR : LOG_NOTICE;
        int mask = setlogmask(0); // reads the mask without changing it
        // Each priority has its own bit in the mask: `LOG_NOTICE` is 5, so its bit is 1 << 5 = 32.
        return (mask & LOG_MASK(priority)) != 0;
    }
    void log(SystemLogLevel level, std::string_view text) override
    {
        const std::string message(text);
        syslog(level == SystemLogLevel::error ? LOG_ERR : LOG_NOTICE, "[%s] %s", category_.c_str(), message.c_str());
    }

private:
    std::string category_;
};

} // namespace

bool SystemLog::journalRunning() { return ::access("/run/systemd/journal/socket", F_OK) == 0; }

std::shared_ptr<SystemLogHandle> SystemLog::handle(std::string subsystem, std::string category)
{
    if (journalRunning()) return std::make_shared<JournalHandle>(std::move(subsystem), std::move(category));
    return std::make_shared<SyslogHandle>(std::move(category));
}

} // namespace vellumo
