/*
 * Keeps one meeting's e-mail and minutes drafts in memory and works out what a pane shows, laying
 * the reader's edits over the machine text without altering it. load fills the model from a
 * folder, paneState derives the view on request, and the saving and restoring methods change file
 * and memory together. Edits belong to a draft through its creation stamp, which is checked again
 * before typed text is stored. Typing passes through prepareSave, which captures folder and stamp,
 * and then store, which may run after another meeting was loaded.
 */
#include "drafts/DraftsModel.h"

#include "analytics/Analytics.h"
#include "drafts/DraftMarkers.h"
#include "drafts/MinutesFormatter.h"
#include "drafts/ShareDraftCopy.h"

#include <exception>
#include <utility>

namespace vellumo {

namespace {

AnalyticsEvent::DraftKindToken token(ShareDraftKind kind)
{
    return kind == ShareDraftKind::email ? AnalyticsEvent::DraftKindToken::email : AnalyticsEvent::DraftKindToken::minutes;
}

// A failed write or removal of an edits file is not reported: the edits in memory still change.
void saveQuietly(const std::optional<DraftEdits>& edits, ShareDraftKind kind, const std::filesystem::path& folder)
{
    try {
        DraftEdits::save(edits, kind, folder);
    } catch (const std::exception&) {
    }
}

// Reads the stamp from the folder itself, for a meeting that is not loaded. A missing draft gives
// nullopt, which is unequal to every stamp string, so store then drops the save.
std::optional<std::string> createdAtIn(ShareDraftKind kind, const std::filesystem::path& folder)
{
    if (kind == ShareDraftKind::email) {
        if (auto email = FollowUpEmail::load(folder)) return email->provenance.createdAt;
    } else if (auto minutes = MeetingMinutes::load(folder)) {
        return minutes->provenance.createdAt;
    }
    return std::nullopt;
}

} // namespace

std::string emailClipboardText(const std::optional<std::string>& subject, const std::string& body)
{
    // Without a subject there is no label line either. With subject "Plan" and body "Hi" the
    // result is the localized label, ": Plan", an empty line and "Hi".
    if (!subject) return body;
    return ui::ShareDraftCopy::emailSubject() + ": " + *subject + "\n\n" + body;
}

DraftsModel::DraftsModel(DraftsServices services) : services_(std::move(services)) {}

void DraftsModel::load(const std::filesystem::path& folder, const std::set<ShareDraftKind>& writing)
{
    // Must run before dir_ is overwritten, as it compares with the old folder. Reloading the same
    // folder keeps the record, so an edit is not reported to analytics again.
    if (!dir_ || *dir_ != folder) editRecorded_.clear();
    dir_ = folder;
    writing_ = writing;
    source_ = DraftSource::load(folder, services_.speakers);
    email_ = FollowUpEmail::load(folder);
    minutes_ = MeetingMinutes::load(folder);
    // The loop adds entries just for what this folder holds, and emplace does not replace an
    // existing entry, so the previous meeting's must go first.
    edits_.clear();
    failed_.clear();
    for (ShareDraftKind kind : allShareDraftKinds) {
        if (auto edits = DraftEdits::load(kind, folder)) edits_.emplace(kind, std::move(*edits));
        if (auto failure = DraftMarkers::failure(kind, folder)) failed_.emplace(kind, *failure);
    }
    // Announced after all the members are replaced, so that an observer does not see one meeting's
    // draft with another's edits.
    changed();
}

std::optional<DraftProvenance> DraftsModel::provenance(ShareDraftKind kind) const
{
    if (kind == ShareDraftKind::email) return email_ ? std::optional(email_->provenance) : std::nullopt;
    return minutes_ ? std::optional(minutes_->provenance) : std::nullopt;
}

std::optional<std::string> DraftsModel::machineText(ShareDraftKind kind) const
{
    if (kind == ShareDraftKind::email) return email_ ? std::optional(email_->body) : std::nullopt;
    if (!minutes_) return std::nullopt;
    const ui::MinutesLabels headings = ui::ShareDraftCopy::minutesHeadings();
    // Two distinct label types meet here. The order attendees, decisions, actions, questions
    // matters, since a swapped pair of strings would still compile.
    const MinutesLabels labels{headings.attendees, headings.decisions, headings.actions, headings.questions};
    std::optional<std::string> meta;
    // Without a source the minutes are still rendered, with no meta line.
    if (source_) meta = ui::ShareDraftCopy::minutesMeta(source_->startedAt, source_->durationSeconds, source_->attendees);
    return MinutesFormatter::format(minutes_->minutes, meta, labels);
}

bool DraftsModel::editsAreCurrent(ShareDraftKind kind) const
{
    const auto found = edits_.find(kind);
    const auto made = provenance(kind);
    return found != edits_.end() && made && found->second.matches(*made);
}

DraftPaneState DraftsModel::paneState(ShareDraftKind kind) const
{
    using Case = DraftPaneState::Case;
    // The order of the checks is the priority: writing hides even a finished draft, a missing
    // summary hides a draft, and a ready draft hides an earlier failure.
    if (writing_.count(kind)) return {Case::writing, std::nullopt};
    if (!source_) return {Case::noSummary, std::nullopt};
    const auto made = provenance(kind);
    const auto text = machineText(kind);
    if (made && text) {
        const auto found = edits_.find(kind);
        const DraftEdits* edits = found == edits_.end() ? nullptr : &found->second;
        const bool current = edits && edits->matches(*made);
        DraftDisplay display;
        // email_ can be dereferenced because `made` is set for the e-mail only when email_ is.
        // Subject and body fall back separately: edits holding just a body show the machine
        // subject above the edited body.
        if (kind == ShareDraftKind::email)
            display.subject = current && edits->subject ? *edits->subject : email_->subject;
        display.text = current && edits->body ? *edits->body : *text;
        display.isEdited = current;
        display.hasOrphanedEdits = edits && !current;
        // The draft records the fingerprint of the summary it was written from; a different one
        // now means the summary has changed since.
        display.isStale = source_->fingerprint != made->fromSummary;
        return {Case::ready, std::move(display)};
    }
    if (auto failed = failed_.find(kind); failed != failed_.end()) return {Case::failed, std::nullopt, failed->second};
    return {Case::notMade, std::nullopt};
}

std::optional<DraftSave> DraftsModel::prepareSave(ShareDraftKind kind, const std::optional<std::string>& subject,
                                                  const std::string& body) const
{
    const auto made = provenance(kind);
    const auto text = machineText(kind);
    if (!dir_ || !made || !text) return std::nullopt;
    // Edits left from an earlier draft block saving, so typing on the new draft cannot overwrite
    // them before the reader restores or drops them.
    if (edits_.count(kind) && !editsAreCurrent(kind)) return std::nullopt;
    DraftSave save;
    save.folder = *dir_;
    save.kind = kind;
    save.draftCreatedAt = made->createdAt;
    if (kind == ShareDraftKind::email) {
        // The machine subject and text travel with the save, so store can tell what was changed
        // without the model still holding this draft.
        save.machineSubject = email_->subject;
        save.subject = subject;
    }
    save.machineText = *text;
    save.body = body;
    return save;
}

void DraftsModel::saveEdit(ShareDraftKind kind, const std::optional<std::string>& subject, const std::string& body)
{
    if (auto save = prepareSave(kind, subject, body)) store(*save);
}

void DraftsModel::store(const DraftSave& save)
{
    const bool here = dir_ && *dir_ == save.folder;
    if (here) {
        const auto made = provenance(save.kind);
        // The draft was removed or rewritten since the text was typed, so the save no longer
        // applies.
        if (!made || made->createdAt != save.draftCreatedAt) return;
        if (edits_.count(save.kind) && !editsAreCurrent(save.kind)) return;
    } else {
        // Another meeting is loaded now: its own files decide whether the draft typed
        // against is still there and its edits still belong to it.
        if (createdAtIn(save.kind, save.folder) != save.draftCreatedAt) return;
        const auto existing = DraftEdits::load(save.kind, save.folder);
        if (existing && existing->editedFrom != save.draftCreatedAt) return;
    }
    DraftEdits edits{save.draftCreatedAt, std::nullopt, std::nullopt};
    // Only a part that differs from the machine draft is kept. Typing the original wording back
    // therefore leaves the edits empty, and they are removed instead of stored.
    if (save.kind == ShareDraftKind::email && save.subject && save.subject != save.machineSubject) edits.subject = save.subject;
    if (save.body != save.machineText) edits.body = save.body;
    const bool keep = !edits.isEmpty();
    saveQuietly(keep ? std::optional(edits) : std::nullopt, save.kind, save.folder);
    // For another folder the work ends with its files; going on would put that meeting's edits
    // into this model.
    if (!here) return;
    if (keep) {
        edits_[save.kind] = std::move(edits);
    } else {
        edits_.erase(save.kind);
    }
    // insert reports true just the first time, so repeated saves of one kind send a single event
    // per loaded meeting.
    if (editRecorded_.insert(save.kind).second)
        Analytics::capture(services_.now(), [&] { return AnalyticsEvent::DraftEdited{token(save.kind)}; });
    changed();
}

void DraftsModel::restoreOriginal(ShareDraftKind kind)
{
    if (!dir_) return;
    saveQuietly(std::nullopt, kind, *dir_);
    edits_.erase(kind);
    changed();
}

void DraftsModel::restoreOrphanedEdits(ShareDraftKind kind)
{
    const auto made = provenance(kind);
    const auto found = edits_.find(kind);
    if (!dir_ || !made || !machineText(kind) || found == edits_.end()) return;
    // Restamping makes the old edits belong to the draft now loaded; their text stays as it was,
    // and the pane shows it in place of the new machine text.
    found->second.editedFrom = made->createdAt;
    saveQuietly(found->second, kind, *dir_);
    changed();
}

void DraftsModel::write(ShareDraftKind kind)
{
    if (!dir_) return;
    // Marked and announced before the request goes out, so the pane shows the writing state at
    // once. The mark stays until the next load supplies a new set.
    writing_.insert(kind);
    changed();
    if (services_.writeOnDemand) services_.writeOnDemand(kind, *dir_);
}

bool DraftsModel::copy()
{
    const DraftPaneState state = paneState(ShareDraftKind::email);
    if (state.state != DraftPaneState::Case::ready || !services_.copy) return false;
    const std::string text = emailClipboardText(state.display->subject, state.display->text);
    // A refused copy returns before the analytics call, so only copies that took place are
    // counted.
    if (!services_.copy(text, ui::ShareDraftCopy::copied())) return false;
    Analytics::capture(services_.now(), [] {
        return AnalyticsEvent::DraftCopied{AnalyticsEvent::DraftKindToken::email, AnalyticsEvent::DraftDestination::plain};
    });
    return true;
}

} // namespace vellumo
