#include "content/MeetingResultRow.h"

#include "copy/ComponentCopy.h"

namespace vellumo::ui {

namespace {
// The separator text is the dot alone; within one line of text it stands between spaces.
std::string separator()
{
    return " " + Separator::middot() + " ";
}
} // namespace

std::string MeetingResultRow::metadataLine(const std::string& date, const std::string& duration,
                                           const std::vector<std::string>& participants, bool isSummarised)
{
    std::vector<std::string> clauses;
    if (!date.empty())
        clauses.push_back(date);
    if (!duration.empty())
        clauses.push_back(duration);
    if (!participants.empty()) {
        std::string names;
        for (const std::string& name : participants)
            names += (names.empty() ? "" : ", ") + name;
        clauses.push_back(MeetingRowCopy::resultWith(names));
    }
    if (!isSummarised)
        clauses.push_back(MeetingRowCopy::resultNotSummarised());
    std::string line;
    for (std::size_t i = 0; i < clauses.size(); ++i)
        line += (i == 0 ? "" : separator()) + clauses[i];
    return line;
}

std::string MeetingResultRow::detailLine(const std::string& metadata, const std::optional<std::string>& unavailableNote)
{
    if (!unavailableNote)
        return metadata;
    return metadata + separator() + *unavailableNote;
}

std::string MeetingResultRow::accessibilityLabel(const std::string& title, const std::string& detailLine)
{
    return MeetingRowCopy::resultLabel(title, detailLine);
}

} // namespace vellumo::ui
