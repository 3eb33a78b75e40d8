#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vellumo {

enum class SystemLogLevel { standard, error };

// One channel into the operating system's log, named by subsystem and category.
class SystemLogHandle {
public:
    virtual ~SystemLogHandle() = default;
    virtual bool isEnabled(SystemLogLevel level) const = 0;
    virtual void log(SystemLogLevel level, std::string_view text) = 0;
};

struct SystemLog {
    // journald when it runs (sd_journal_send, with the subsystem and category as
    // fields), else syslog(3) with the category in front of the text.
    static std::shared_ptr<SystemLogHandle> handle(std::string subsystem, std::string category);
    static bool journalRunning();
};

} // namespace vellumo
