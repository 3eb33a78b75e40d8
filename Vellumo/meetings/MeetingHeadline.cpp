#include "meetings/MeetingHeadline.h"

#include "Strings.h"
#include "library/DateFormatter.h"
#include "meetings/MeetingDay.h"

namespace vellumo {

std::optional<std::string> MeetingHeadline::dateLine(const std::optional<SystemTime>& start, SystemTime now,
                                                     const Calendar& calendar, const std::string& localeTag)
{
    if (!start)
        return std::nullopt;
    return MeetingDay::heading(*start, now, calendar, localeTag) + " "
        + DateFormatter("jm", calendar, localeTag).format(*start);
}

std::string MeetingHeadline::detailLine(const std::optional<std::string>& dateLine, const std::string& duration,
                                        const std::optional<std::string>& languageName)
{
    std::string line;
    if (dateLine)
        line = *dateLine + " \u00B7 ";
    line += duration;
    if (languageName)
        line += " \u00B7 "
            + Strings::format("meeting.language", "The language supplied to the speech decoder.", {*languageName});
    return line;
}

} // namespace vellumo
