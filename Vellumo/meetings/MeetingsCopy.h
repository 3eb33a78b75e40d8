#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// The texts of the meetings list: its search field and group filter, the date filter and
// the search facet chips.
namespace vellumo::ui {

namespace MeetingsListCopy {
std::string searchLabel();
std::string groupFilterLabel();
std::string groupFilterAny();
// How far the index being built has come; `searching`: the spoken words are searched once it is done.
std::string indexBuilding(std::int64_t done, std::int64_t total, bool searching);
} // namespace MeetingsListCopy

namespace MeetingsFilterCopy {
std::string allDates();
std::string pill(const std::string& range, std::int64_t matching);
std::string label(const std::string& pillText);
std::string clearLabel();
std::string previousMonth();
std::string nextMonth();
std::string today();
std::string hasRecording();
std::string selected();
std::string footer(const std::string& rangeLabel, const std::string& matchedPhrase);
std::string clear();
std::string apply();
} // namespace MeetingsFilterCopy

namespace MeetingsSearchCopy {
std::string matchedIn();
std::string facetChip(const std::string& matchedIn, std::int64_t hits);
std::string showOnly();
std::string noneHere();
std::string chipAction(bool hasHits);
std::string quoteLabel(const std::string& speaker, const std::string& time, const std::string& text);
} // namespace MeetingsSearchCopy

// A row whose folder cannot be read: its title names the folder, its note says why.
namespace MeetingsRowCopy {
std::string unreadableTitle(const std::string& folderName);
std::string unreadableReason(const std::error_code& error);
} // namespace MeetingsRowCopy

} // namespace vellumo::ui
