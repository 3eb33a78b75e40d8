#pragma once

#include "common/Confirmations.h"

#include "queries/PeopleQueries.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Whether `name` contains `needle`, ignoring letter case and diacritical marks ("jose" finds
// "José" and "JOSÉ"); and whether two names are equal in the same way.
bool nameContainsFolded(std::string_view name, std::string_view needle);
bool namesEqualFolded(std::string_view a, std::string_view b);

// One row of a voice panel's list: a candidate, or the move panel's offer of a new person.
struct VoicePanelRow {
    std::string personId; // empty on the create row
    std::string title;
    std::string note;
    bool picked = false;
    bool isCreate = false;
    bool isSelf = false;
    bool operator==(const VoicePanelRow&) const = default;
};

// The words of the merge panel's state when the search leaves nobody to pick.
struct VoicePanelNoMatch {
    std::string title;
    std::string message;
    std::string action; // the button that empties the search
    bool operator==(const VoicePanelNoMatch&) const = default;
};

// What a voice panel shows, worked out afresh from its candidates and its own state.
struct VoicePanelView {
    ui::ConfirmationCopy copy;
    bool showsSearch = true;
    std::vector<VoicePanelRow> rows; // the create row first when there is one
    std::optional<VoicePanelNoMatch> noMatch;
    bool canConfirm = false;
    bool operator==(const VoicePanelView&) const = default;
};

// "3 meetings · 1:05": how often and how long a candidate was heard.
std::string voicePanelRowNote(const Person& person);

// The panel that picks the person a voice is merged into. The search field appears only once
// there are enough people to search; the pick survives every search (a picked person the
// search hides stays picked) and picking the picked row again keeps it.
class MergeVoicePanel {
public:
    static constexpr std::size_t searchThreshold = 7;

    explicit MergeVoicePanel(Person voice) : voice_(std::move(voice)) {}

    const Person& voice() const { return voice_; }
    const std::string& query() const { return query_; }
    const std::optional<std::string>& targetID() const { return targetID_; }

    void setQuery(std::string query) { query_ = std::move(query); }
    void pick(std::string personId) { targetID_ = std::move(personId); }

    // The picked person while they are still a candidate.
    std::optional<Person> picked(const std::vector<Person>& candidates) const;
    std::vector<Person> matches(const std::vector<Person>& candidates) const;
    VoicePanelView view(const std::vector<Person>& candidates) const;

private:
    Person voice_;
    std::string query_;
    std::optional<std::string> targetID_;
};

// Where the move panel sends one meeting's lines: an existing person or a new one by name.
struct VoiceMoveTarget {
    enum class Kind { person, newPerson };
    Kind kind = Kind::person;
    std::string value; // the person's id, or the new person's name
    bool operator==(const VoiceMoveTarget&) const = default;

    static VoiceMoveTarget person(std::string id) { return {Kind::person, std::move(id)}; }
    static VoiceMoveTarget newPerson(std::string name) { return {Kind::newPerson, std::move(name)}; }
};

// The panel that moves one meeting's lines of a voice to another person, existing or new. The
// search field always shows and doubles as the new person's name; Return picks the offered
// name, it never confirms. A pick survives the search, and a new person keeps the name it was
// picked with until the user picks again.
class MoveVoicePanel {
public:
    MoveVoicePanel(std::string personName, std::string meetingTitle)
        : personName_(std::move(personName)), meetingTitle_(std::move(meetingTitle))
    {
    }

    const std::string& query() const { return query_; }
    const std::optional<VoiceMoveTarget>& target() const { return target_; }

    void setQuery(std::string query) { query_ = std::move(query); }
    void pick(std::string personId) { target_ = VoiceMoveTarget::person(std::move(personId)); }
    // The create row, or Return in the field: picks the offered name; nothing when none is offered.
    void pickNewPerson(const std::vector<Person>& candidates);

    std::vector<Person> matches(const std::vector<Person>& candidates) const;
    // The trimmed search text, unless it is empty or a candidate already has that name.
    std::optional<std::string> newName(const std::vector<Person>& candidates) const;
    // What a confirm press moves the lines to; none while nothing valid is picked.
    std::optional<VoiceMoveTarget> confirmTarget(const std::vector<Person>& candidates) const;
    VoicePanelView view(const std::vector<Person>& candidates) const;

private:
    std::optional<std::string> targetName(const std::vector<Person>& candidates) const;

    std::string personName_;
    std::string meetingTitle_;
    std::string query_;
    std::optional<VoiceMoveTarget> target_;
};

} // namespace vellumo
