#pragma once

#include "drafts/DraftMarkers.h"

#include "drafts/DraftEdits.h"
#include "drafts/DraftProvenance.h"
#include "drafts/DraftSource.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "drafts/ShareDraftKind.h"
#include "foundation/Observed.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vellumo {

// What a ready draft pane shows.
struct DraftDisplay {
    // The e-mail's subject line; never set for the minutes.
    std::optional<std::string> subject;
    // The reader's edited text, or what the language model wrote.
    std::string text;
    // The reader's edits belong to the draft on show.
    bool isEdited = false;
    // The draft was written from another version of the summary.
    bool isStale = false;
    // The reader has edits, but made on an earlier draft; they are not shown.
    bool hasOrphanedEdits = false;
    bool operator==(const DraftDisplay&) const = default;
};

// One draft pane's state; `display` is set only when it is ready.
struct DraftPaneState {
    enum class Case { ready, noSummary, notMade, writing, failed };
    Case state = Case::notMade;
    std::optional<DraftDisplay> display;
    // Why the last attempt failed, while `state` is failed.
    DraftMarkers::Reason failure = DraftMarkers::Reason::other;
    bool operator==(const DraftPaneState&) const = default;
};

// What a drafts model needs from the program.
struct DraftsServices {
    // The people folder, to name the attendees.
    std::filesystem::path speakers;
    // Asks the application to write one kind of draft for a meeting folder now.
    std::function<void(ShareDraftKind, const std::filesystem::path&)> writeOnDemand;
    // Puts plain text on the clipboard with an announcement; false when it refused (blank).
    std::function<bool(const std::string& text, const std::string& announcement)> copy;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The reader's version of a draft as typed, tied to the folder and to the draft it was typed
// against, so that a save that fires late never lands on another meeting or a newer draft.
struct DraftSave {
    std::filesystem::path folder;
    ShareDraftKind kind = ShareDraftKind::email;
    // The machine draft the reader saw: its stamp, subject and text.
    std::string draftCreatedAt;
    std::optional<std::string> machineSubject;
    std::string machineText;
    std::optional<std::string> subject;
    std::string body;
};

// The two share drafts of one meeting: the machine drafts, the reader's edits over them,
// which kinds are being written and which failed. Main thread only; `revision` changes
// after every change of what the panes show.
class DraftsModel {
public:
    explicit DraftsModel(DraftsServices services);

    void load(const std::filesystem::path& folder, const std::set<ShareDraftKind>& writing);

    DraftPaneState paneState(ShareDraftKind kind) const;
    std::optional<DraftProvenance> provenance(ShareDraftKind kind) const;
    // The e-mail's body or the rendered minutes; rendered anew at each call.
    std::optional<std::string> machineText(ShareDraftKind kind) const;

    void saveEdit(ShareDraftKind kind, const std::optional<std::string>& subject, const std::string& body);
    // The save of what the reader typed now, for the loaded folder's current draft; none when
    // nothing could be saved (no folder, no draft, or orphaned edits).
    std::optional<DraftSave> prepareSave(ShareDraftKind kind, const std::optional<std::string>& subject,
                                         const std::string& body) const;
    // Stores a prepared save when its draft is still the one in its folder; the files of
    // another folder are checked and written without touching this model.
    void store(const DraftSave& save);
    void restoreOriginal(ShareDraftKind kind);
    void restoreOrphanedEdits(ShareDraftKind kind);
    void write(ShareDraftKind kind);
    // Copies the e-mail as plain text; false when it is not ready or nothing was copied.
    bool copy();

    const std::optional<std::filesystem::path>& dir() const { return dir_; }
    const std::set<ShareDraftKind>& writing() const { return writing_; }
    const std::optional<DraftSource>& source() const { return source_; }
    const std::map<ShareDraftKind, DraftEdits>& edits() const { return edits_; }

    Observed<int> revision{0};

private:
    bool editsAreCurrent(ShareDraftKind kind) const;
    void changed() { revision.assign(revision() + 1); }

    DraftsServices services_;
    std::optional<std::filesystem::path> dir_;
    std::set<ShareDraftKind> writing_;
    std::optional<DraftSource> source_;
    std::optional<FollowUpEmail> email_;
    std::optional<MeetingMinutes> minutes_;
    std::map<ShareDraftKind, DraftEdits> edits_;
    std::map<ShareDraftKind, DraftMarkers::Reason> failed_;
    std::set<ShareDraftKind> editRecorded_;
};

// The e-mail as one plain text: the subject line, an empty line, the body.
std::string emailClipboardText(const std::optional<std::string>& subject, const std::string& body);

} // namespace vellumo
