/*
 * Keeps a reader's edits to a summary as an overlay beside it, so the summary itself is not
 * changed here. modify() reads the stored overlay, lets the caller change it, then writes it back
 * or deletes the file when nothing is left. apply() performs one change by copying the rows now
 * shown into the overlay and editing that copy. SummaryEditMarks::compute() later compares overlay
 * and summary to find the changed rows. apply() and rows() do not check that overlay and summary
 * belong together; modify() and compute() do, through matches().
 */
#include "summaries/SummaryEdits.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/Json.h"
#include "sessions/SessionStore.h"
#include "sessions/TranscriptEditsFile.h"

#include <algorithm>

namespace vellumo {

namespace {

// The sign is tested first, so the cast sees no negative number. With a count of 3, the indexes 0
// to 2 pass, while -1 and 3 fail.
bool inRange(std::int64_t index, std::size_t count) { return index >= 0 && static_cast<std::uint64_t>(index) < count; }

// Returns a pointer into the summary without copying, so it must not outlive the summary. Null
// means that the summary has no such list, or that the section is actions, whose items are not
// plain strings.
const std::vector<std::string>* summaryList(const MeetingSummary& summary, SummarySection section)
{
    switch (section) {
    case SummarySection::decisions: return summary.decisions ? &*summary.decisions : nullptr;
    case SummarySection::topics: return summary.topics ? &*summary.topics : nullptr;
    case SummarySection::questions: return summary.questions ? &*summary.questions : nullptr;
    case SummarySection::actions: return nullptr;
    }
    return nullptr;
}

// The overlay's list for a text section (not actions).
template <typename Overlay>
auto& overlayList(Overlay& overlay, SummarySection section)
{
    // Being a template, this serves const and mutable overlays alike. Actions would fall into the
    // default branch and yield the questions list, so callers must handle actions before they get
    // here.
    switch (section) {
    case SummarySection::decisions: return overlay.decisions;
    case SummarySection::topics: return overlay.topics;
    default: return overlay.questions;
    }
}

// Decoding helpers: a missing key or null is absent; a value of another type is damage.
template <typename T, typename Convert>
bool readOptional(const Json& object, const char* key, std::optional<T>& out, Convert convert)
{
    // The result tells damage from success, not whether a value was found. On a missing key, a
    // null or a failed conversion, out keeps what it held.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    std::optional<T> value = convert(*it);
    if (!value) return false;
    out = std::move(value);
    return true;
}

std::optional<std::string> asText(const Json& value)
{
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// One item of another type rejects the whole list; skipping it would shift the positions of the
// rows after it. An empty array gives a present but empty list, which is not the same as an absent
// one.
std::optional<std::vector<std::string>> asTexts(const Json& value)
{
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& item : value) {
        if (!item.is_string()) return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::optional<std::vector<std::int64_t>> asIntegers(const Json& value)
{
    if (!value.is_array()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const Json& item : value) {
        // A number that has no exact integer form fails the whole list instead of being rounded to
        // some other row.
        auto number = exactInteger(item);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

std::optional<std::vector<ActionItem>> asActions(const Json& value)
{
    if (!value.is_array()) return std::nullopt;
    std::vector<ActionItem> actions;
    for (const Json& item : value) {
        if (!item.is_object()) return std::nullopt;
        // The text is required and must be a string, while a missing or null owner means no owner.
        // Other keys in the item are ignored.
        auto text = item.find("text");
        if (text == item.end() || !text->is_string()) return std::nullopt;
        ActionItem action{text->get<std::string>(), std::nullopt};
        if (!readOptional(item, "owner", action.owner, asText)) return std::nullopt;
        actions.push_back(std::move(action));
    }
    return actions;
}

} // namespace

// This order drives the name lookup and the pass over sections in compute(). A section left out
// here could be neither parsed from its name nor marked as changed.
const std::vector<SummarySection>& allSummarySections()
{
    static const std::vector<SummarySection> sections{SummarySection::decisions, SummarySection::topics,
                                                      SummarySection::actions, SummarySection::questions};
    return sections;
}

// The names match the section keys that decode() and encode() use in the overlay file. The empty
// result covers a value outside the enumerators.
std::string_view toString(SummarySection section)
{
    switch (section) {
    case SummarySection::decisions: return "decisions";
    case SummarySection::topics: return "topics";
    case SummarySection::actions: return "actions";
    case SummarySection::questions: return "questions";
    }
    return "";
}

std::optional<SummarySection> summarySectionFromString(std::string_view text)
{
    // Searches through toString(), so the two directions cannot disagree. The match is exact,
    // including case.
    for (SummarySection section : allSummarySections()) {
        if (toString(section) == text) return section;
    }
    return std::nullopt;
}

// Only "edited_from" is required, since without it the overlay cannot be tied to a summary.
// Unknown keys are ignored, but one known key with a bad value rejects the whole overlay.
std::optional<SummaryEdits> SummaryEdits::decode(std::string_view json)
{
    std::optional<Json> parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& object = *parsed;
    auto editedFrom = object.find("edited_from");
    if (editedFrom == object.end() || !editedFrom->is_string()) return std::nullopt;

    SummaryEdits overlay;
    overlay.editedFrom = editedFrom->get<std::string>();
    // The chain stops at the first damaged field. The partly filled overlay is then discarded, so
    // callers never see half of the edits.
    bool ok = readOptional(object, "edited_from_digest", overlay.editedFromDigest, asText)
        && readOptional(object, "summary", overlay.summary, asText)
        && readOptional(object, "decisions", overlay.decisions, asTexts)
        && readOptional(object, "topics", overlay.topics, asTexts)
        && readOptional(object, "questions", overlay.questions, asTexts)
        && readOptional(object, "highlights", overlay.highlights, asIntegers)
        && readOptional(object, "actions", overlay.actions, asActions);
    if (!ok) return std::nullopt;
    return overlay;
}

// Absent fields are left out, so decode() reads them back as absent. A present but empty list is
// written as an empty array, which keeps "all rows removed" apart from "not edited".
std::string SummaryEdits::encode() const
{
    Json document = {{"edited_from", editedFrom}};
    if (editedFromDigest) document["edited_from_digest"] = *editedFromDigest;
    if (summary) document["summary"] = *summary;
    if (decisions) document["decisions"] = *decisions;
    if (topics) document["topics"] = *topics;
    if (questions) document["questions"] = *questions;
    if (highlights) document["highlights"] = *highlights;
    if (actions) {
        // Must start as an explicit array: a default Json is null, and with no actions it would
        // stay null, which decode() takes as not edited.
        Json items = Json::array();
        for (const ActionItem& action : *actions) {
            Json item = {{"text", action.text}};
            if (action.owner) item["owner"] = *action.owner;
            items.push_back(std::move(item));
        }
        document["actions"] = std::move(items);
    }
    return prettyJson(document);
}

void SummaryEdits::modify(const std::filesystem::path& folder, const MeetingSummary& summary,
                          const std::function<void(SummaryEdits&)>& change)
{
    ReadOutcome outcome = read(folder);
    EditOverlayError::throwIfDamaged<SummaryEditsError>(outcome, location(folder));

    // Starts as an empty overlay tied to this summary, and is used as it is when there is no
    // stored overlay or the stored one does not match.
    SummaryEdits working;
    working.editedFrom = summary.createdAt;
    working.editedFromDigest = summary.identityDigest();
    // An overlay made against an earlier summary is dropped.
    if (outcome.kind == ReadOutcome::Kind::file && outcome.edits.matches(summary)) {
        working = std::move(outcome.edits);
        // An overlay stored without a digest matches by creation time alone. Setting the digest
        // here ties it to this exact summary from the next write on.
        working.editedFromDigest = summary.identityDigest();
    }
    // Calling an empty std::function would throw, so it is skipped and the overlay is saved as it
    // stands.
    if (change) change(working);
    // isEmpty() looks at the edited fields, not at editedFrom or the digest. After the last edit
    // is restored the overlay counts as empty, and the file goes away.
    if (working.isEmpty()) {
        deleteFile(folder);
    } else {
        write(working, folder);
    }
}

// The overlay's list replaces the summary's list as a whole; the two are never merged. Indexes in
// a SummaryChange refer to the rows returned here.
std::vector<std::string> SummaryEdits::rows(SummarySection section, const MeetingSummary& summary) const
{
    if (section == SummarySection::actions) {
        const std::vector<ActionItem>& items = actions ? *actions : summary.actions;
        std::vector<std::string> texts;
        texts.reserve(items.size());
        for (const ActionItem& item : items) texts.push_back(item.text);
        return texts;
    }
    const std::optional<std::vector<std::string>>& own = overlayList(*this, section);
    if (own) return *own;
    const std::vector<std::string>* generated = summaryList(summary, section);
    return generated ? *generated : std::vector<std::string>{};
}

// The first edit of a list copies all of its rows into the overlay. With decisions A, B, C and row
// 1 set to X, the overlay then holds A, X, C. An index out of range returns before anything is
// stored, so the section does not become overridden.
void SummaryEdits::apply(const SummaryChange& change, const MeetingSummary& summary)
{
    // Copies whole items, not just the texts from rows(), so that owners survive an edit of
    // another field or row.
    std::vector<ActionItem> currentActions = actions ? *actions : summary.actions;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SummaryChange::Prose>) {
                // The parameter named summary hides the member, so this-> is needed to reach the
                // overlay's prose.
                this->summary = c.text;
            } else if constexpr (std::is_same_v<C, SummaryChange::Row>) {
                if (c.section == SummarySection::actions) {
                    if (!inRange(c.index, currentActions.size())) return;
                    currentActions[static_cast<std::size_t>(c.index)].text = c.text;
                    actions = std::move(currentActions);
                } else {
                    std::vector<std::string> current = rows(c.section, summary);
                    if (!inRange(c.index, current.size())) return;
                    current[static_cast<std::size_t>(c.index)] = c.text;
                    overlayList(*this, c.section) = std::move(current);
                }
            } else if constexpr (std::is_same_v<C, SummaryChange::Owner>) {
                if (!inRange(c.index, currentActions.size())) return;
                // An empty optional clears the owner.
                currentActions[static_cast<std::size_t>(c.index)].owner = c.owner;
                actions = std::move(currentActions);
            } else if constexpr (std::is_same_v<C, SummaryChange::Remove>) {
                if (c.section == SummarySection::actions) {
                    if (!inRange(c.index, currentActions.size())) return;
                    currentActions.erase(currentActions.begin() + c.index);
                    actions = std::move(currentActions);
                    // Must return here: the code below goes through overlayList(), which would
                    // store into questions for this section.
                    return;
                }
                std::vector<std::string> current = rows(c.section, summary);
                if (!inRange(c.index, current.size())) return;
                current.erase(current.begin() + c.index);
                if (c.section == SummarySection::topics) {
                    // Highlights point into the topic list: drop the removed one, shift the later ones down.
                    std::vector<std::int64_t> base = highlights ? *highlights : summary.validHighlights();
                    std::vector<std::int64_t> shifted;
                    for (std::int64_t h : base) {
                        // With highlights 0, 2, 3 and row 2 removed, 0 stays, 2 is dropped and 3
                        // becomes 2, which leaves 0, 2.
                        if (h == c.index) continue;
                        shifted.push_back(h > c.index ? h - 1 : h);
                    }
                    // Stored even when empty, so that the summary's own highlights are not applied
                    // to the shortened topic list.
                    highlights = std::move(shifted);
                }
                overlayList(*this, c.section) = std::move(current);
            } else if constexpr (std::is_same_v<C, SummaryChange::Add>) {
                if (c.section == SummarySection::actions) {
                    currentActions.push_back(ActionItem{c.text, std::nullopt});
                    actions = std::move(currentActions);
                    return;
                }
                std::vector<std::string> current = rows(c.section, summary);
                // New rows go to the end, so existing indexes, highlights included, still point to
                // the same rows.
                current.push_back(c.text);
                // Keep the same topics highlighted once the overlay owns the topic list.
                if (c.section == SummarySection::topics && !highlights) highlights = summary.validHighlights();
                overlayList(*this, c.section) = std::move(current);
            } else {
                // The remaining alternative is Restore. Resetting a field uncovers the summary's
                // own value again; editedFrom and the digest stay, so the overlay still matches.
                if (!c.section) {
                    this->summary.reset();
                    decisions.reset();
                    topics.reset();
                    highlights.reset();
                    actions.reset();
                    questions.reset();
                    return;
                }
                switch (*c.section) {
                // Highlights are indexes into the topic list, so the two must be reset together.
                case SummarySection::topics:
                    topics.reset();
                    highlights.reset();
                    break;
                case SummarySection::actions: actions.reset(); break;
                case SummarySection::decisions: decisions.reset(); break;
                case SummarySection::questions: questions.reset(); break;
                }
            }
        },
        change.value);
}

SummaryEditMarks SummaryEditMarks::compute(const SummaryEdits& overlay, const MeetingSummary& summary)
{
    SummaryEditMarks marks;
    // Marks from an overlay made for another summary would point at unrelated rows, so none are
    // returned.
    if (!overlay.matches(summary)) return marks;
    marks.proseChanged = overlay.summary && *overlay.summary != summary.summary;
    for (SummarySection section : allSummarySections()) {
        std::vector<std::string> overlayRows;
        std::vector<std::string> baseRows;
        if (section == SummarySection::actions) {
            if (!overlay.actions) continue;
            for (const ActionItem& item : *overlay.actions) overlayRows.push_back(item.text);
            for (const ActionItem& item : summary.actions) baseRows.push_back(item.text);
        } else {
            const std::optional<std::vector<std::string>>& own = overlayList(overlay, section);
            if (!own) continue;
            overlayRows = *own;
            if (const std::vector<std::string>* generated = summaryList(summary, section)) baseRows = *generated;
        }
        // Owning a list is enough to count as overridden, even if its rows equal the summary's.
        marks.overriddenSections.insert(section);

        // Edited or added rows are marked; a row that only moved is not.
        std::set<std::string> base(baseRows.begin(), baseRows.end());
        std::set<std::int64_t> changed;
        for (std::size_t i = 0; i < overlayRows.size(); ++i) {
            // Rows are looked up by text, not position. With base rows A, B, C and overlay rows C,
            // A, X, only index 2 is marked.
            if (!base.count(overlayRows[i])) changed.insert(static_cast<std::int64_t>(i));
        }
        if (section == SummarySection::actions) {
            // Owners are compared position by position up to the shorter list, so neither index
            // runs past its end. A row already marked for its text is not counted twice, because
            // changed is a set.
            std::size_t common = std::min(overlay.actions->size(), summary.actions.size());
            for (std::size_t i = 0; i < common; ++i) {
                if ((*overlay.actions)[i].owner != summary.actions[i].owner) changed.insert(static_cast<std::int64_t>(i));
            }
        }
        if (!changed.empty()) marks.changedRows[section] = std::move(changed);
    }
    return marks;
}

bool SummaryEditMarks::isRowChanged(SummarySection section, std::int64_t position) const
{
    // Uses find because operator[] would insert an entry and cannot be called in a const method.
    auto it = changedRows.find(section);
    return it != changedRows.end() && it->second.count(position) > 0;
}

std::int64_t SummaryEditMarks::count() const
{
    // Changed prose counts as one, however much of it differs. With two changed decisions and one
    // changed action the total is 4.
    std::int64_t total = proseChanged ? 1 : 0;
    for (const auto& [section, rows] : changedRows) total += static_cast<std::int64_t>(rows.size());
    return total;
}

} // namespace vellumo
