#include "drafts/DraftSource.h"

#include "foundation/FileSystem.h"
#include "foundation/Text.h"
#include "sessions/MeetingFile.h"
#include "sessions/SessionMeta.h"
#include "speakers/Bindings.h"
#include "speakers/SpeakerFiles.h"
#include "summaries/SummaryEdits.h"

#include <algorithm>

namespace vellumo {

namespace {

std::size_t characterCount(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void section(std::vector<std::string>& lines, const std::string& name, const std::vector<std::string>& items)
{
    lines.emplace_back();
    lines.push_back(name + ":");
    if (items.empty()) lines.emplace_back("- none");
    for (const std::string& item : items) lines.push_back("- " + item);
}

} // namespace

std::optional<DraftSource> DraftSource::load(const std::filesystem::path& folder, const std::filesystem::path& speakers)
{
    FileRead contents = readFile(folder / MeetingSummary::fileName);
    if (!contents.ok()) return std::nullopt;
    std::optional<MeetingSummary> generated = MeetingSummary::decode(contents.contents);
    if (!generated) return std::nullopt;

    std::optional<SummaryEdits> edits;
    if (auto outcome = SummaryEdits::read(folder); outcome.kind == editoverlay::ReadKind::file) edits = outcome.edits;

    std::optional<SessionMeta> meta;
    try {
        meta = SessionMeta::read(folder);
    } catch (const std::exception&) {
    }

    DraftSource source;
    Names names = loadNames(folder, speakers);
    source.attendees = std::move(names.attendees);
    source.sender = std::move(names.sender);
    // A title stored in "meeting.json" wins, as stored; otherwise the summary's.
    if (auto meeting = MeetingFile::read(folder); meeting.kind == MeetingFile::ReadOutcome::Kind::file && meeting.value.title)
        source.title = meeting.value.title;
    else
        source.title = generated->title;
    source.summary = generated->applyingEdits(edits);
    source.fingerprint = SummaryFingerprint::make(*generated, edits);
    if (meta) {
        source.startedAt = meta->started;
        source.durationSeconds = meta->durationSeconds;
    }
    return source;
}

DraftSource::Names DraftSource::loadNames(const std::filesystem::path& folder, const std::filesystem::path& speakers)
{
    Names names;
    std::optional<Bindings> bindings;
    try {
        bindings = Bindings::read(folder);
    } catch (const std::exception&) {
    }
    if (!bindings) return names;
    std::vector<std::string> labels;
    for (const auto& [label, entry] : bindings->labels) labels.push_back(label);
    // Shortest first, so "me" precedes "them" and "them-2" precedes "them-10".
    std::stable_sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        const auto la = characterCount(a), lb = characterCount(b);
        return la != lb ? la < lb : a < b;
    });
    for (const std::string& label : labels) {
        const std::string& id = bindings->labels.at(label).speakerID;
        if (!SpeakerFiles::isValidID(id)) continue;
        std::optional<SpeakerRecord> person = SpeakerFiles::load(id, speakers);
        if (!person || person->state != SpeakerState::named) continue;
        std::string name = trimmedWhitespace(person->name);
        if (name.empty() || std::find(names.attendees.begin(), names.attendees.end(), name) != names.attendees.end())
            continue;
        if (person->isSelf) {
            names.attendees.insert(names.attendees.begin(), name);
            names.sender = name;
        } else {
            names.attendees.push_back(name);
        }
    }
    return names;
}

std::string DraftSource::prompt(bool forEmail) const
{
    std::vector<std::string> lines;
    if (title) lines.push_back("Meeting: " + *title);
    std::string people;
    for (const std::string& name : attendees) people += (people.empty() ? "" : ", ") + name;
    lines.push_back("People: " + (attendees.empty() ? std::string("not named") : people));
    if (forEmail) lines.push_back("Writer: " + sender.value_or("not named"));
    lines.emplace_back();
    lines.emplace_back("Summary:");
    lines.push_back(summary.summary);
    section(lines, "Decisions", summary.decisions.value_or(std::vector<std::string>{}));
    std::vector<std::string> actions;
    for (const ActionItem& action : summary.actions) actions.push_back(action.owner ? *action.owner + ": " + action.text : action.text);
    section(lines, "Action points", actions);
    section(lines, "Open questions", summary.questions.value_or(std::vector<std::string>{}));
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

} // namespace vellumo
