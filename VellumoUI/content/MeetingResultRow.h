#pragma once

#include <optional>
#include <string>
#include <vector>

// One meeting in an Ask result list: its detail line and spoken label.
namespace vellumo::ui {

struct MeetingResultRow {
    // Date, duration, "with" every participant, and "not summarised" when it has no
    // summary, those present joined by the separator; empty without any.
    static std::string metadataLine(const std::string& date, const std::string& duration,
                                    const std::vector<std::string>& participants, bool isSummarised);
    // The row's own line: the metadata, then the separator and the note when the meeting
    // can no longer be opened (the separator leads when the metadata is empty).
    static std::string detailLine(const std::string& metadata, const std::optional<std::string>& unavailableNote);
    static std::string accessibilityLabel(const std::string& title, const std::string& detailLine);
};

} // namespace vellumo::ui
