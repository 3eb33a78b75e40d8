/*
 * Declares functions that return interface text as strings: phrases that take a count, switch
 * titles and descriptions that take no arguments, and complete confirmation dialogs. A dialog
 * builder receives the names or counts involved and returns its texts by value in one
 * ConfirmationCopy, so the caller owns the result. Details that may be unknown are passed as
 * optionals, which keeps a missing name apart from an empty one.
 */
#pragma once

#include <cstdint>
#include <string>
#include <optional>

namespace vellumo::ui {

namespace CountCopy {
std::string voicesToName(std::int64_t count);
std::string meetingsMatched(std::int64_t count);
std::string transcriptLines(std::int64_t count);
std::string incompleteSummaryTitle(std::int64_t count);
} // namespace CountCopy

namespace FeatureSwitchCopy {
std::string automaticRecordingTitle();
std::string automaticRecordingDescription();
std::string liveDraftTitle();
std::string liveDraftDescription();
std::string liveTranscriptTitle();
std::string liveTranscriptDescription();
std::string identifySpeakersTitle();
std::string identifySpeakersDescription();
std::string summariesTitle();
std::string summariesDescription();
std::string summariesDescriptionLong();
std::string summariesUnsupported();
std::string summariesUnsupportedShort();
std::string launchAtLoginTitle();
std::string launchAtLoginPendingApproval();
std::string launchAtLoginReason();
std::string loginItemsAction();
std::string loginItemsHelp();
} // namespace FeatureSwitchCopy

// The three texts of a confirmation dialog.
struct ConfirmationCopy {
    std::string title;
    std::string body;
    std::string confirm;
    // Compares title, body and confirm as exact strings; a field added to the struct joins the
    // comparison by itself.
    bool operator==(const ConfirmationCopy&) const = default;
};

// Each builder looks its three texts up afresh, title first.
namespace Confirmations {
ConfirmationCopy moveVoice(const std::string& voiceName, const std::string& meetingTitle,
                           const std::optional<std::string>& targetName, bool createsPerson);
ConfirmationCopy mergeVoice(const std::string& voiceName, const std::optional<std::string>& targetName);
// nullopt says that no count is given, which is different from a count of 0.
ConfirmationCopy deleteGroup(const std::string& groupName, std::optional<std::int64_t> meetingCount);
ConfirmationCopy deleteAll(std::int64_t recordings);
ConfirmationCopy deleteMeeting(const std::string& meetingTitle);
ConfirmationCopy deleteAskSession();
ConfirmationCopy summariseAgain();
ConfirmationCopy deletePerson(const std::string& name, bool isNamedPerson);
} // namespace Confirmations

} // namespace vellumo::ui
