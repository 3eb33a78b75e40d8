/*
 * Supplies the wording of the draft panes, their buttons, banners and the related setting, by
 * looking up localized strings by key. Most functions are a single lookup whose second argument
 * describes where the text appears and is not the text itself. The few with logic choose a message
 * for a failure, gather the minutes' headings, or join the known facts of a meeting into one line.
 * Nothing is kept between calls, so each call looks its text up again.
 */
#include "drafts/ShareDraftCopy.h"

#include "Strings.h"
#include "common/CopyFormatting.h"

namespace vellumo::ui {

namespace ShareDraftCopy {
// Besides labelling the field, this text opens the copied e-mail: emailClipboardText puts ": " and
// the subject after it, so the wording should carry no colon of its own.
std::string emailSubject()
{
    return Strings::localized("drafts.email.subject", "Label beside the follow-up email's subject line.");
}
std::string emailOpenInMail()
{
    return Strings::localized("drafts.email.openInMail", "Button opening the follow-up email as a new message in Mail.");
}
std::string emailCopy()
{
    return Strings::localized("drafts.email.copy", "Button copying the whole follow-up email.");
}
std::string minutesCopySlack()
{
    return Strings::localized("drafts.minutes.copySlack", "Button copying the minutes formatted for pasting into Slack.");
}
std::string minutesCopyTeams()
{
    return Strings::localized("drafts.minutes.copyTeams", "Button copying the minutes formatted for pasting into Microsoft Teams.");
}
std::string minutesCopyMarkdown()
{
    return Strings::localized("drafts.minutes.copyMarkdown", "Button copying the minutes as Markdown.");
}
// Goes with DraftsModel::restoreOriginal, which removes the stored edits so that the machine text
// shows again.
std::string restoreOriginal()
{
    return Strings::localized("drafts.restoreOriginal", "Button discarding edits to a draft and putting back what the model wrote.");
}
std::string rewrite()
{
    return Strings::localized("drafts.rewrite", "Button writing a draft again from the current summary.");
}
// Matches DraftDisplay::isStale, set when the summary's fingerprint differs from the one the draft
// was written from.
std::string staleTitle()
{
    return Strings::localized("drafts.stale.title", "Banner heading when a draft was written from an older version of the summary.");
}
std::string rewriteConfirmTitle()
{
    return Strings::localized("drafts.rewrite.confirmTitle", "Question asked before rewriting a draft the reader has edited.");
}
std::string rewriteConfirmAction()
{
    return Strings::localized("drafts.rewrite.confirmAction", "Confirm button that rewrites an edited draft and discards the edits.");
}
// Matches DraftDisplay::hasOrphanedEdits. Until the reader picks one of the next two actions,
// DraftsModel refuses to save new typing for that draft.
std::string orphanTitle()
{
    return Strings::localized("drafts.orphan.title", "Banner heading when a draft was rewritten after the reader had edited the previous one.");
}
// Goes with restoreOrphanedEdits, which ties the old edits to the new draft.
std::string orphanRestore()
{
    return Strings::localized("drafts.orphan.restore", "Button bringing back the reader's edited draft in place of the rewritten one.");
}
std::string orphanDismiss()
{
    return Strings::localized("drafts.orphan.dismiss", "Button keeping the rewritten draft and dropping the reader's earlier edits.");
}
// The waiting, write and body texts come in pairs, one for the e-mail and one for the minutes, so
// a caller picks by draft kind.
std::string emailWriting()
{
    return Strings::localized("drafts.email.writing", "Shown while the follow-up email is being written.");
}
std::string minutesWriting()
{
    return Strings::localized("drafts.minutes.writing", "Shown while the minutes are being written.");
}
std::string emailWrite()
{
    return Strings::localized("drafts.email.write", "Button writing the follow-up email when none exists yet.");
}
std::string minutesWrite()
{
    return Strings::localized("drafts.minutes.write", "Button writing the minutes when none exist yet.");
}
// One text serves both kinds, as do the missing-summary and failure headings, so the wording has
// to fit an e-mail as well as minutes.
std::string notMadeMessage()
{
    return Strings::localized("drafts.notMade.message", "Explains, under the write button, where a draft comes from and that it stays on the Mac.");
}
std::string noSummaryTitle()
{
    return Strings::localized("drafts.noSummary.title", "Heading on the Email and Minutes panes when the meeting has no summary yet.");
}
std::string noSummaryMessage()
{
    return Strings::localized("drafts.noSummary.message", "Explains why a summary is needed before the email and minutes.");
}
std::string failedTitle()
{
    return Strings::localized("drafts.failed.title", "Heading when a follow-up email or minutes could not be written.");
}
// Turns the reason kept in a failed DraftPaneState into a sentence for the reader. The helper
// reasons return from inside the switch; `other` leaves it and gets the general message at the
// end.
std::string failedMessage(DraftMarkers::Reason reason)
{
    using R = DraftMarkers::Reason;
    switch (reason) {
    case R::helperNotPaired:
        // The helper reasons use keys under "helper." and not "drafts.", so changing one of these
        // strings also changes it wherever else that key is used.
        return Strings::localized("helper.errorNotPaired", "Error when a helper model is used but Vellumo is not connected to Vellumo Helper.");
    case R::helperNotRunning:
        return Strings::localized("helper.errorNotRunning", "Error when a helper model is used but Vellumo Helper is not running.");
    case R::helperOutdated: return Strings::localized("helper.errorOutdated", "Error when Vellumo Helper is too old.");
    case R::helperBusy: return Strings::localized("helper.errorBusy", "Error when Vellumo Helper has too many jobs running.");
    case R::helperTimeout: return Strings::localized("helper.errorTimeout", "Error when the AI tool took too long.");
    // There is no default label, which lets a compiler warn when a new reason is added without its
    // own case.
    case R::other: break;
    }
    return Strings::localized("drafts.failed.message", "Explains that the model answered with something unusable.");
}
std::string failedTryAgain()
{
    return Strings::localized("drafts.failed.tryAgain", "Button attempting a draft again after one failed.");
}
// DraftsModel::copy passes this to the clipboard service as the announcement.
std::string copied()
{
    return Strings::localized("drafts.copied", "Brief confirmation after a draft is copied.");
}
std::string minutesAttendees()
{
    return Strings::localized("drafts.minutes.attendees", "Heading in the minutes listing who was at the meeting.");
}
std::string minutesDecisions()
{
    return Strings::localized("drafts.minutes.decisions", "Heading in the minutes listing what was decided.");
}
std::string minutesActions()
{
    return Strings::localized("drafts.minutes.actions", "Heading in the minutes listing who agreed to do what.");
}
std::string minutesQuestions()
{
    return Strings::localized("drafts.minutes.questions", "Heading in the minutes listing what was left unresolved.");
}
// This key and the next lie outside the "drafts." group, as their wording is not specific to
// drafts.
std::string summariseAction() { return Strings::localized("summary.absent.action", "Writes a first summary of this meeting."); }
std::string cancel() { return Strings::localized("action.cancel", "Cancels the action a dialog asks about."); }
// Fits the case where mailtoURL returns none because the encoded link would exceed
// longestMailLink.
std::string emailTooLongForMail()
{
    return Strings::localized("drafts.email.tooLongForMail",
                              "Notice on the follow-up email after Open in Mail, when the email was too long to hand over whole.");
}
// Spoken names for the two editors, for assistive technology; they are not the draft's content.
std::string emailBody() { return Strings::localized("drafts.email.body", "Accessible name of the editor holding the follow-up email's text."); }
std::string minutesBody() { return Strings::localized("drafts.minutes.body", "Accessible name of the editor holding the minutes' text."); }
} // namespace ShareDraftCopy

namespace ShareDraftCopy {
std::string viewEmail()
{
    return Strings::localized("meeting.header.viewEmail", "The follow-up email part of the meeting view switch.");
}
std::string viewMinutes() { return Strings::localized("meeting.header.viewMinutes", "The minutes part of the meeting view switch."); }
std::string settingsTitle()
{
    return Strings::localized("settings.shareDrafts.title",
                              "Settings switch for writing the follow-up email and minutes after each summary.");
}
std::string settingsDescription()
{
    return Strings::localized("settings.shareDrafts.description", "Explains the follow-up email and minutes setting.");
}
// Collects the four headings so that DraftsModel::machineText can hand them to the formatter. They
// are looked up at each call, so newly rendered minutes use the wording then in force.
MinutesLabels minutesHeadings()
{
    MinutesLabels labels;
    labels.attendees = minutesAttendees();
    labels.decisions = minutesDecisions();
    labels.actions = minutesActions();
    labels.questions = minutesQuestions();
    return labels;
}
// Each part is added only when known, in the fixed order date, length, attendees. With none of
// them the result is nullopt rather than an empty string, so the caller can tell that there is no
// line to show.
std::optional<std::string> minutesMeta(std::optional<std::chrono::system_clock::time_point> start, std::int64_t lengthSeconds,
                                       const std::vector<std::string>& attendees)
{
    std::vector<std::string> parts;
    if (start)
        parts.push_back(abbreviatedDate(*start));
    // Less than a minute counts as unknown: 59 is left out, 60 is shown, and zero or a negative
    // length is dropped as well.
    if (lengthSeconds >= 60)
        parts.push_back(abbreviatedHoursAndMinutes(lengthSeconds));
    if (!attendees.empty())
        parts.push_back(conjunctionList(attendees));
    if (parts.empty())
        return std::nullopt;
    std::string line;
    // The separator goes in only once the line has text, so none leads or trails: parts A, B and C
    // give "A · B · C", and a single part stands alone.
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " \u00B7 ") + part;
    return line;
}
} // namespace ShareDraftCopy

} // namespace vellumo::ui
