#pragma once

#include "drafts/DraftMarkers.h"

#include <cstdint>
#include <string>
#include <vector>
#include <optional>
#include <chrono>

namespace vellumo::ui {

namespace ShareDraftCopy {
std::string emailSubject();
std::string emailOpenInMail();
std::string emailCopy();
std::string minutesCopySlack();
std::string minutesCopyTeams();
std::string minutesCopyMarkdown();
std::string restoreOriginal();
std::string rewrite();
std::string staleTitle();
std::string rewriteConfirmTitle();
std::string rewriteConfirmAction();
std::string orphanTitle();
std::string orphanRestore();
std::string orphanDismiss();
std::string emailWriting();
std::string minutesWriting();
std::string emailWrite();
std::string minutesWrite();
std::string notMadeMessage();
std::string noSummaryTitle();
std::string noSummaryMessage();
std::string failedTitle();
// Why the draft failed: the Helper's own trouble in the words Ask uses for it, else that the
// model's answer could not be used.
std::string failedMessage(DraftMarkers::Reason reason = DraftMarkers::Reason::other);
std::string failedTryAgain();
std::string copied();
std::string minutesAttendees();
std::string minutesDecisions();
std::string minutesActions();
std::string minutesQuestions();
std::string summariseAction();
std::string cancel();
std::string emailTooLongForMail();
std::string emailBody();
std::string minutesBody();
} // namespace ShareDraftCopy

// The minutes' four section labels.
struct MinutesLabels {
    std::string attendees;
    std::string decisions;
    std::string actions;
    std::string questions;
    bool operator==(const MinutesLabels&) const = default;
};

namespace ShareDraftCopy {
std::string viewEmail();
std::string viewMinutes();
std::string settingsTitle();
std::string settingsDescription();
MinutesLabels minutesHeadings();
// The line under the minutes' title: date, length and attendees, each when known.
std::optional<std::string> minutesMeta(std::optional<std::chrono::system_clock::time_point> start, std::int64_t lengthSeconds,
                                       const std::vector<std::string>& attendees);
} // namespace ShareDraftCopy

} // namespace vellumo::ui
