#include "PeopleViewModel.h"

#include "common/MainThread.h"
#include "common/qt/QmlSingleton.h"
#include "people/NamingCard.h"
#include "people/PeopleCopy.h"

#include "audio/WaveformBars.h"
#include "library/Calendar.h"
#include "library/DateFormatter.h"
#include "playback/MeetingAudioOutput.h"
#include "sessions/Session.h"
#include "sessions/Transcript.h"

#include "chrome/PageHeaderLayout.h"
#include "copy/ComponentCopy.h"

#include "Strings.h"

#include <QAccessible>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace vellumo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string localized(const char* key, const char* comment) { return Strings::localized(key, comment); }

std::string monthDay(SystemTime when)
{
    const std::string locale = Strings::formattingLocale();
    return DateFormatter("MMMd", Calendar::current(locale), locale).format(when);
}

std::string meetingsText(std::int64_t count)
{
    return Strings::plural("people.count.meetings", "How many meetings a voice was heard in.", count);
}

QVariantMap stateCopy(const std::string& title, const std::string& message, const std::string& action = {})
{
    return {{"title", q(title)}, {"message", q(message)}, {"action", q(action)}};
}

std::string categoryKey(PeopleCategory category)
{
    return std::string(peopleCategoryName(category));
}

std::string failureTitle(PeopleAction action)
{
    switch (action) {
    case PeopleAction::rename: return localized("people.failure.rename", "Banner title: naming a voice did not go through.");
    case PeopleAction::merge: return localized("people.failure.merge", "Banner title: merging a voice did not go through.");
    case PeopleAction::status: return localized("people.failure.status", "Banner title: changing whether a voice is a person did not go through.");
    case PeopleAction::remove: return localized("people.failure.delete", "Banner title: deleting a voice did not go through.");
    case PeopleAction::move: return localized("people.failure.move", "Banner title: moving a meeting's voice did not go through.");
    }
    return {};
}

} // namespace

PeopleViewModel::PeopleViewModel(PeopleModel& model, MainThread& mainThread, MakeOutput makeOutput, QObject* parent)
    : QObject(parent), model_(model), mainThread_(mainThread), makeOutput_(std::move(makeOutput)),
      pane_(model, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); })
{
    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        if (player_) player_->tick();
    });
    const auto watch = [this](const auto& observed) {
        const int token = observed.observe([this](const auto&) { refresh(); });
        unobserve_.push_back([&observed, token] { observed.removeObserver(token); });
    };
    watch(model_.phase());
    watch(model_.people());
    watch(model_.meetings());
    watch(model_.samples());
    watch(model_.clipIndex());
    watch(model_.lastFailure());
    watch(model_.loadingSelection());
    watch(model_.sections());
    watch(model_.selection());
    watch(pane_.feedback());
    watch(pane_.modal());
    watch(pane_.naming());
    // A new voice on the naming card, or another selected voice, stops the sample.
    pane_.setVoiceChangeHandler([this] {
        if (player_) player_->stop();
    });
    const int token = model_.selection().observe([this](const auto&) {
        if (player_) player_->stop();
    });
    unobserve_.push_back([this, token] { model_.selection().removeObserver(token); });
    refresh();
}

PeopleViewModel::~PeopleViewModel()
{
    for (auto& stop : unobserve_) stop();
}

PeopleViewModel* PeopleViewModel::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlSingleton<PeopleViewModel>::take(engine);
}

ClipPlayer& PeopleViewModel::player()
{
    if (!player_) {
        player_ = std::make_unique<ClipPlayer>(makeOutput_ ? makeOutput_() : nullptr, mainThread_);
        const auto changed = [this](const auto&) {
            if (player_->playing()()) ticker_.start();
            else ticker_.stop();
            Q_EMIT playbackChanged();
            refresh();
        };
        player_->playing().observe(changed);
        player_->unavailable().observe(changed);
        player_->progress().observe([this](const double&) { Q_EMIT playbackChanged(); });
    }
    return *player_;
}

void PeopleViewModel::refresh()
{
    // The directory: the current category's voices, narrowed by its search.
    std::vector<PeopleVoiceRow> rows;
    const auto selection = model_.selection()();
    bool namedGroupShown = false;
    for (const auto& person : shownVoices()) {
        PeopleVoiceRow row;
        row.personId = q(person.id);
        row.name = q(person.name);
        row.detail = q(meetingsText(person.meetingCount) + " " + ui::Separator::middot() + " " +
                       timestampText(static_cast<std::int64_t>(person.speechSeconds * 1000)));
        row.isSelected = selection == person.id;
        row.isSelf = person.isSelf;
        row.isUnnamed = person.state == SpeakerState::provisional;
        if (person.isSelf) {
            row.group = q(ui::PeopleCopy::groupYou());
        } else if (model_.sections()().current == PeopleCategory::people && !namedGroupShown) {
            row.group = q(ui::PeopleCopy::groupNamed());
            namedGroupShown = true;
        }
        rows.push_back(std::move(row));
    }
    voices_.setRows(std::move(rows));

    std::vector<PeopleMeetingRow> meetingRows;
    for (const auto& meeting : model_.meetings()()) {
        const std::string speech = timestampText(static_cast<std::int64_t>(meeting.speechSeconds * 1000));
        meetingRows.push_back({q(meeting.id), q(Session::displayTitle(meeting.title, meeting.startedAt, meeting.folder)),
                               q(meeting.title ? monthDay(meeting.startedAt) + " " + ui::Separator::middot() + " " + speech : speech)});
    }
    meetings_.setRows(std::move(meetingRows));

    // A panel the pane closed by itself (a new selection, another category) starts afresh.
    if (pane_.modal()().kind != PeopleModal::Kind::merge) mergePanel_.reset();
    if (pane_.modal()().kind != PeopleModal::Kind::move) movePanel_.reset();
    std::vector<PeopleVoiceRow> candidateRows;
    if (const auto view = panelView()) {
        for (const auto& shown : view->rows) {
            if (shown.isCreate) continue;
            PeopleVoiceRow row;
            row.personId = q(shown.personId);
            row.name = q(shown.title);
            row.detail = q(shown.note);
            row.isSelected = shown.picked;
            row.isSelf = shown.isSelf;
            candidateRows.push_back(std::move(row));
        }
    }
    candidates_.setRows(std::move(candidateRows));
    ++revision_;
    Q_EMIT changed();
    // Only the naming card scrolls under the folded header; anything else shows it open.
    if (content() != QLatin1String("naming") && header_.expand()) Q_EMIT headerChanged();
}

void PeopleViewModel::setHeaderIdentityHeight(double height)
{
    if (header_.setIdentityHeight(height)) Q_EMIT headerChanged();
}

double PeopleViewModel::namingScrollOffset(double contentY, double contentHeight, double containerHeight) const
{
    return ui::MeetingHeaderCollapse::scrolledDistance(contentY, contentHeight, containerHeight, 0, 0);
}

void PeopleViewModel::namingScrolled(double offset)
{
    if (header_.scrolled(offset, QAccessible::isActive())) Q_EMIT headerChanged();
}

std::vector<Person> PeopleViewModel::shownVoices() const
{
    const auto& sections = model_.sections()();
    std::vector<Person> inCategory;
    const auto state = PeopleSections::stateOf(sections.current);
    for (const auto& person : model_.people()())
        if (person.state == state) inCategory.push_back(person);
    const auto shown = filterPeople<Person>(inCategory, sections.currentQuery(), [](const Person& p) { return p.name; },
                                            Strings::formattingLocale());
    return shown.items;
}

std::vector<Person> PeopleViewModel::panelCandidates() const
{
    const auto& modal = pane_.modal()();
    if (modal.kind == PeopleModal::Kind::merge) return pane_.mergeCandidates();
    if (modal.kind == PeopleModal::Kind::move) return pane_.moveCandidates();
    return {};
}

std::optional<VoicePanelView> PeopleViewModel::panelView() const
{
    const auto candidates = panelCandidates();
    if (mergePanel_ && pane_.modal()().kind == PeopleModal::Kind::merge) return mergePanel_->view(candidates);
    if (movePanel_ && pane_.modal()().kind == PeopleModal::Kind::move) return movePanel_->view(candidates);
    return std::nullopt;
}

std::optional<Person> PeopleViewModel::selectedPerson() const
{
    const auto selection = model_.selection()();
    if (!selection) return std::nullopt;
    for (const auto& person : model_.people()())
        if (person.id == *selection) return person;
    return std::nullopt;
}

QVariant PeopleViewModel::texts() const
{
    return QVariantMap{
        {"title", q(ui::PeopleCopy::title())},
        {"modeLabel", q(ui::PeopleCopy::modeLabel())},
        {"searchLabel", q(ui::PeopleCopy::searchLabel())},
        {"listen", q(ui::PeopleCopy::sectionListen())},
        {"manage", q(ui::PeopleCopy::sectionManage())},
        {"heardIn", q(ui::PeopleCopy::detailHeardInSection())},
        {"save", q(ui::PeopleCopy::detailSave())},
        {"namePlaceholder", q(ui::PeopleCopy::detailNamePlaceholder())},
        {"mergeInto", q(ui::PeopleCopy::actionMergeInto())},
        {"moveTo", q(ui::PeopleCopy::actionMoveTo())},
        {"delete", q(ui::PeopleCopy::actionDelete())},
        {"tryAgain", q(ui::PeopleCopy::actionTryAgain())},
        {"question", q(localized("triage.question", "The naming card's question about the voice on offer."))},
        {"nameThisVoice", q(localized("triage.nameThisVoice", "Heading and field label of the naming card."))},
        {"namingPlaceholder", q(localized("triage.namePlaceholder", "Placeholder of the naming card's name field."))},
        {"saveAndNext", q(localized("triage.saveAndNext", "Saves the typed name and moves to the next voice."))},
        {"skip", q(localized("triage.skip", "Puts the voice on offer at the back of the naming queue."))},
        {"back", q(localized("triage.back", "Leaves the merge confirmation for the naming card."))},
        {"notSomeoneNew", q(localized("triage.notSomeoneNew", "Before the merge and not-a-person buttons: the voice may be someone already named, or noise."))},
        {"notAPerson", q(localized("people.action.notAPerson", "Marks a voice as not a person."))},
        {"deleteTitle", q(localized("people.delete.title", "Title of the confirmation before a voice is deleted."))},
        {"deleteBody", q(localized("people.delete.body", "What deleting a voice does, in its confirmation."))},
        {"cancel", q(localized("people.panel.cancel", "Closes a voice panel without changing anything."))},
        {"sampleHelp", q(ui::VoiceSampleCopy::anotherHelp())},
    };
}

QString PeopleViewModel::subtitle() const
{
    const auto unnamed = static_cast<long long>(model_.unnamedCount());
    const auto named = static_cast<long long>(model_.named().size());
    return q(Strings::format(
        "people.header.subtitle", "The People pane's subtitle: voices heard, how many are named and how many wait.",
        {Strings::plural("people.header.voicesHeard", "How many voices were heard in all.", unnamed + named),
         Strings::plural("people.header.named", "How many voices are named.", named),
         Strings::plural("people.header.waiting", "How many voices wait for a name.", unnamed)}));
}

QString PeopleViewModel::category() const { return q(categoryKey(model_.sections()().current)); }

QVariantList PeopleViewModel::categories() const
{
    const bool busy = working();
    return {
        model_.unnamedCount() > 0
            ? QVariantMap{{"value", "unnamed"}, {"label", q(ui::PeopleCopy::modeUnnamed())},
                          {"count", static_cast<int>(model_.unnamedCount())}, {"isDisabled", busy}}
            // No badge once every voice has a name.
            : QVariantMap{{"value", "unnamed"}, {"label", q(ui::PeopleCopy::modeUnnamed())}, {"isDisabled", busy}},
        QVariantMap{{"value", "people"}, {"label", q(ui::PeopleCopy::title())}, {"isDisabled", busy}},
        QVariantMap{{"value", "ignored"}, {"label", q(ui::PeopleCopy::modeIgnored())}, {"isDisabled", busy}},
    };
}

QString PeopleViewModel::query() const { return q(model_.sections()().currentQuery()); }

QString PeopleViewModel::content() const
{
    const auto phase = model_.phase()() == PeopleModel::Phase::ready     ? PeopleLoadPhase::ready
                       : model_.phase()() == PeopleModel::Phase::loading ? PeopleLoadPhase::loading
                                                                         : PeopleLoadPhase::unavailable;
    const auto& sections = model_.sections()();
    const auto voiceCount = model_.people()().size();
    if (phase == PeopleLoadPhase::ready && voiceCount > 0 && sections.current == PeopleCategory::unnamed) {
        if (model_.unnamedCount() == 0) return "queueEmpty";
        if (!sections.queue.next()) return "noMatch";
        return "naming";
    }
    if (phase == PeopleLoadPhase::ready && voiceCount > 0 && shownVoices().empty()) {
        return trimmedName(sections.currentQuery()).empty() ? "emptyCategory" : "noMatch";
    }
    const std::optional<bool> hasAudio =
        model_.loadingSelection()() ? std::nullopt
                                    : std::optional<bool>(!model_.samples()().clips.empty());
    const auto state = PeopleContentState::decide(phase, voiceCount, selectedPerson().has_value(),
                                                  model_.loadingSelection()(), hasAudio);
    switch (state.kind) {
    case PeopleContentState::Kind::loading: return "loading";
    case PeopleContentState::Kind::indexUnavailable: return "indexUnavailable";
    case PeopleContentState::Kind::noVoices: return "noVoices";
    case PeopleContentState::Kind::noVoiceSelected: return "noVoiceSelected";
    case PeopleContentState::Kind::voiceSelected: return "voiceSelected";
    }
    return "loading";
}

QVariant PeopleViewModel::contentState() const
{
    const auto kind = content();
    const auto& sections = model_.sections()();
    if (kind == "indexUnavailable")
        return stateCopy(localized("people.state.unavailable.title", "The voices cannot be read: the archive index is not open."),
                         localized("people.state.unavailable.message", "What to do when the voices cannot be read."),
                         ui::PeopleCopy::actionTryAgain());
    if (kind == "noMatch")
        return stateCopy(ui::PeopleCopy::stateNoMatchTitle(trimmedName(sections.currentQuery())),
                         ui::PeopleCopy::stateNoMatchMessage(), ui::PeopleCopy::stateNoMatchAction());
    if (kind == "noVoices" || kind == "emptyCategory") {
        switch (sections.current) {
        case PeopleCategory::unnamed:
            return stateCopy(localized("people.state.empty.unnamed.title", "No voice waits for a name."),
                             localized("people.state.empty.unnamed.message", "Where unnamed voices come from."));
        case PeopleCategory::people:
            return stateCopy(localized("people.state.empty.people.title", "Nobody is named yet."),
                             localized("people.state.empty.people.message", "How people get named."));
        case PeopleCategory::ignored:
            return stateCopy(localized("people.state.empty.ignored.title", "No voice is marked as not a person."),
                             localized("people.state.empty.ignored.message", "What marking a voice as not a person does."));
        }
    }
    if (kind == "queueEmpty")
        return stateCopy(localized("triage.queueEmpty.title", "Every voice has a name."),
                         NamingCard::queueEmptyMessage(model_.named().size()),
                         localized("triage.queueEmpty.action", "Leaves the finished naming queue for the full list of people."));
    if (kind == "noVoiceSelected")
        return stateCopy(localized("people.state.noSelection.title", "No voice is chosen in the list."),
                         localized("people.state.noSelection.message", "How to see a voice's details."));
    return stateCopy({}, {});
}

QVariant PeopleViewModel::selected() const
{
    const auto person = selectedPerson();
    if (!person) return QVariantMap{};
    const bool hasName = person->state != SpeakerState::provisional;
    const auto merge = PeopleActionPolicy::merge(person->isSelf, model_.people()().size() > 1);
    const auto noise = PeopleActionPolicy::notAPerson(person->isSelf, person->state);
    const auto removal = PeopleActionPolicy::remove(person->isSelf);
    return QVariantMap{
        {"personId", q(person->id)},
        {"name", q(person->isSelf ? ui::PeopleCopy::yourVoice() : person->name)},
        {"fieldName", q(hasName ? person->name : std::string())},
        {"isSelf", person->isSelf},
        {"isIgnored", person->state == SpeakerState::ignored},
        {"heardIn", q(ui::PeopleCopy::heardInLine(meetingsText(person->meetingCount), hasName))},
        {"nameLabel", q(ui::PeopleCopy::nameFieldLabel(hasName))},
        {"ignoreLabel", q(ui::PeopleCopy::ignoreToggle(person->state == SpeakerState::ignored))},
        {"mergeEnabled", merge.kind == PeopleActionAvailability::Kind::enabled},
        {"mergeReason", q(merge.reason)},
        {"noiseShown", noise.kind != PeopleActionAvailability::Kind::hidden || person->state == SpeakerState::ignored},
        {"noiseEnabled", noise.kind == PeopleActionAvailability::Kind::enabled || person->state == SpeakerState::ignored},
        {"noiseReason", q(noise.reason)},
        {"deleteEnabled", removal.kind == PeopleActionAvailability::Kind::enabled},
        {"deleteReason", q(removal.reason)},
        {"loading", model_.loadingSelection()()},
    };
}

QVariant PeopleViewModel::sample() const
{
    const auto& samples = model_.samples()();
    QVariantMap out;
    if (model_.loadingSelection()()) {
        out["state"] = "loading";
        return out;
    }
    if (const auto clip = model_.currentClip()) {
        out["state"] = player_ && player_->unavailable()() ? "unavailable" : "clip";
        out["text"] = q(clip->text);
        out["meeting"] = q(Session::displayTitle(clip->meetingTitle, clip->meetingStartedAt, clip->sessionFolder));
        out["date"] = q(monthDay(clip->meetingStartedAt));
        out["duration"] = q(timestampText(clip->endMs - clip->startMs));
        QVariantList bars;
        for (float height : WaveformBars::placeholder(clip->id, NamingCard::sampleBarCount(sampleWidth_)).heights)
            bars.push_back(static_cast<double>(height));
        out["bars"] = bars;
        out["index"] = static_cast<int>(model_.clipIndex()() + 1);
        out["total"] = static_cast<int>(samples.clips.size());
        out["hasNext"] = samples.clips.size() >= 2;
        out["unavailableTitle"] = q(localized("people.clip.unavailable.title", "A voice sample could not be played."));
        out["unavailableMessage"] = q(localized("people.clip.unavailable.message", "Why a voice sample may not play, and what to do."));
        return out;
    }
    if (samples.absence) {
        out["state"] = "absent";
        switch (*samples.absence) {
        case ClipAbsence::noLines:
            out["title"] = q(localized("people.clip.noLines.title", "The voice has no lines to play."));
            out["message"] = q(localized("people.clip.noLines.message", "Why a voice may have no lines."));
            break;
        case ClipAbsence::linesTooShort:
            out["title"] = q(localized("people.clip.linesTooShort.title", "The voice's lines are too short to play."));
            out["message"] = q(localized("people.clip.linesTooShort.message", "Why short lines give no sample."));
            break;
        case ClipAbsence::audioMissing:
            out["title"] = q(localized("people.clip.audioMissing.title", "The recordings of the voice's meetings are gone."));
            out["message"] = q(localized("people.clip.audioMissing.message", "Why the audio of a voice may be missing."));
            break;
        }
        return out;
    }
    out["state"] = "none";
    return out;
}

bool PeopleViewModel::playing() const
{
    const auto clip = model_.currentClip();
    return player_ && clip && player_->playing()() == clip->id;
}

double PeopleViewModel::progress() const { return playing() ? player_->progress()() : 0; }

QVariant PeopleViewModel::failure() const
{
    const auto& feedback = pane_.feedback()();
    if (!feedback.failure) return QVariantMap{};
    return stateCopy(failureTitle(*feedback.failure),
                     localized("people.failure.body", "What to do after a voice action failed; the banner clears itself."));
}

QVariant PeopleViewModel::naming() const
{
    const auto head = pane_.queueHead();
    if (!head) return QVariantMap{};
    const auto& sections = model_.sections()();
    const auto& naming = pane_.naming()();
    const auto resolution = pane_.resolution();
    QVariantList suggestions;
    for (const auto& person : pane_.suggestions())
        suggestions.push_back(QVariantMap{{"personId", q(person.id)}, {"name", q(person.name)},
                                          {"detail", q(meetingsText(person.meetingCount))}});
    QVariantMap out{
        {"personId", q(head->id)},
        {"name", q(head->name)},
        {"detail", q(NamingCard::detailLine(sections, head->meetingCount, head->speechSeconds, model_.named().size()))},
        {"draft", q(naming.draft)},
        {"highlighted", naming.highlighted.value_or(-1)},
        {"suggestions", suggestions},
        {"canSave", !working() && resolution.kind != NameResolution::Kind::nothing},
        {"canSkip", !working() && sections.queue.count() >= 2},
        {"canMerge", !working() && model_.people()().size() >= 2 && !naming.confirmingMerge},
        {"canMarkNotAPerson", !working() && !naming.confirmingMerge},
        {"confirming", naming.confirmingMerge.has_value()},
    };
    if (naming.confirmingMerge) {
        const auto words = NamingCard::mergeConfirmation(naming.confirmingMerge->name, head->meetingCount);
        out["confirmTitle"] = q(words.title);
        out["confirmMessage"] = q(words.message);
        out["confirmAction"] = q(words.action);
    }
    return out;
}

QVariantList PeopleViewModel::dots() const
{
    const auto& queue = model_.sections()().queue;
    const auto geometry = TriageDotsGeometry::of(stripWidth_, TriageQueue::filtered(queue.natural, queue.matching).size());
    const auto partition = TriageDotsPartition::of(queue);
    QVariantList out;
    const auto add = [&](const std::vector<std::size_t>& bars, const char* tone) {
        for (auto bar : bars)
            if (bar < geometry.count)
                out.push_back(QVariantMap{{"x", geometry.pitch * static_cast<double>(bar)}, {"width", geometry.barWidth}, {"tone", tone}});
    };
    // Drawn in this order: the current bar lies on top.
    add(partition.after, "after");
    add(partition.before, "before");
    add(partition.current, "current");
    return out;
}

QString PeopleViewModel::panel() const
{
    const auto& modal = pane_.modal()();
    if (modal.kind == PeopleModal::Kind::merge) return "merge";
    // A move asked for a voice no longer listed shows nothing until something closes it.
    if (modal.kind == PeopleModal::Kind::move && selectedPerson()) return "move";
    return {};
}

QVariant PeopleViewModel::panelTexts() const
{
    const auto view = panelView();
    if (!view) return QVariantMap{};
    const bool working = this->working();
    const bool moving = pane_.modal()().kind == PeopleModal::Kind::move;
    QVariantMap texts{
        {"title", q(view->copy.title)},
        {"message", q(view->copy.body)},
        {"voiceName", mergePanel_ && !moving ? q(mergePanel_->voice().name) : QString()},
        {"search", q(moving ? ui::PeopleCopy::moveSearch() : ui::PeopleCopy::mergeSearch())},
        {"showsSearch", view->showsSearch},
        {"query", q(moving ? movePanel_->query() : mergePanel_->query())},
        {"confirm", q(view->copy.confirm)},
        {"canConfirm", view->canConfirm && !working},
        {"isRunning", working},
        {"noMatch", view->noMatch.has_value()},
        {"noMatchTitle", view->noMatch ? q(view->noMatch->title) : QString()},
        {"noMatchMessage", view->noMatch ? q(view->noMatch->message) : QString()},
        {"noMatchAction", view->noMatch ? q(view->noMatch->action) : QString()},
        {"create", QString()},
        {"creating", false},
    };
    if (!view->rows.empty() && view->rows.front().isCreate) {
        texts["create"] = q(view->rows.front().title);
        texts["creating"] = view->rows.front().picked;
    }
    if (moving) {
        const auto& failure = pane_.feedback()().failure;
        texts["failureTitle"] = failure ? q(failureTitle(*failure)) : QString();
        texts["failureMessage"] =
            failure ? q(localized("people.failure.body", "What to do after a voice action failed; the banner clears itself."))
                    : QString();
    }
    return texts;
}

void PeopleViewModel::reload() { model_.reload(); }

void PeopleViewModel::setCategory(const QString& category)
{
    if (const auto named = peopleCategoryNamed(category.toStdString())) {
        if (working()) return;
        pane_.setCategory(*named);
    }
}

void PeopleViewModel::setQuery(const QString& query) { model_.setQuery(query.toStdString()); refresh(); }

void PeopleViewModel::select(const QString& personId)
{
    if (working()) return;
    pane_.select(personId.isEmpty() ? std::nullopt : std::optional(personId.toStdString()));
}

void PeopleViewModel::step(bool forward)
{
    std::vector<std::string> ids;
    for (const auto& person : shownVoices()) ids.push_back(person.id);
    if (const auto target = peopleStepTarget(model_.selection()(), ids, forward ? PeopleStep::next : PeopleStep::previous))
        select(q(*target));
}

void PeopleViewModel::rename(const QString& name)
{
    if (const auto person = selectedPerson()) pane_.rename(person->id, name.toStdString());
}

void PeopleViewModel::toggleIgnored()
{
    if (const auto person = selectedPerson()) pane_.setIgnored(person->id, person->state != SpeakerState::ignored);
}

void PeopleViewModel::deleteSelected()
{
    if (const auto person = selectedPerson(); person && !person->isSelf) pane_.remove(person->id);
}

void PeopleViewModel::dismissFailure() { pane_.dismissFailure(); }

void PeopleViewModel::togglePlayback()
{
    const auto clip = model_.currentClip();
    if (!clip) return;
    if (player().playing()() == clip->id)
        player().stop();
    else
        player().play(*clip, model_.sessionsRoot(), 0);
}

void PeopleViewModel::seek(double fraction)
{
    if (const auto clip = model_.currentClip()) player().play(*clip, model_.sessionsRoot(), fraction);
}

void PeopleViewModel::nextSample()
{
    if (player_) player_->stop();
    model_.nextClip();
}

void PeopleViewModel::setSampleWidth(double width)
{
    const bool sameBars = NamingCard::sampleBarCount(width) == NamingCard::sampleBarCount(sampleWidth_);
    sampleWidth_ = width;
    // Asked while the views lay out: the new bars follow once that is done.
    if (!sameBars) QMetaObject::invokeMethod(this, &PeopleViewModel::refresh, Qt::QueuedConnection);
}

void PeopleViewModel::setStripWidth(double width)
{
    if (width == stripWidth_) return;
    stripWidth_ = width;
    QMetaObject::invokeMethod(this, &PeopleViewModel::refresh, Qt::QueuedConnection);
}

void PeopleViewModel::requestMergeSelected()
{
    if (const auto person = selectedPerson(); person && !working()) {
        mergePanel_.emplace(*person);
        movePanel_.reset();
        pane_.requestMerge(*person);
    }
}

void PeopleViewModel::requestMergeHead()
{
    if (const auto head = pane_.queueHead(); head && !working()) {
        mergePanel_.emplace(*head);
        movePanel_.reset();
        pane_.requestMerge(*head);
    }
}

void PeopleViewModel::requestMove(const QString& meetingId)
{
    if (working()) return;
    for (const auto& meeting : model_.meetings()())
        if (meeting.id == meetingId.toStdString()) {
            const auto person = selectedPerson();
            movePanel_.emplace(person ? person->name : std::string(),
                               Session::displayTitle(meeting.title, meeting.startedAt, meeting.folder));
            mergePanel_.reset();
            pane_.requestMove(meeting);
        }
}

void PeopleViewModel::closePanel()
{
    mergePanel_.reset();
    movePanel_.reset();
    pane_.closePanel();
}

void PeopleViewModel::setPanelQuery(const QString& query)
{
    if (working()) return;
    // The pick outlives the search: a picked person the search hides stays picked.
    if (mergePanel_) mergePanel_->setQuery(query.toStdString());
    if (movePanel_) movePanel_->setQuery(query.toStdString());
    refresh();
}

void PeopleViewModel::pickCandidate(const QString& personId)
{
    if (working() || personId.isEmpty()) return;
    if (mergePanel_) mergePanel_->pick(personId.toStdString());
    if (movePanel_) movePanel_->pick(personId.toStdString());
    refresh();
}

void PeopleViewModel::pickNewPerson()
{
    if (working() || !movePanel_) return;
    movePanel_->pickNewPerson(panelCandidates());
    refresh();
}

void PeopleViewModel::confirmPanel()
{
    if (working()) return;
    const auto candidates = panelCandidates();
    if (mergePanel_ && pane_.modal()().kind == PeopleModal::Kind::merge) {
        if (const auto target = mergePanel_->picked(candidates)) pane_.confirmMerge(target->id);
    } else if (movePanel_ && pane_.modal()().kind == PeopleModal::Kind::move) {
        if (const auto target = movePanel_->confirmTarget(candidates))
            pane_.confirmMove(target->kind == VoiceMoveTarget::Kind::person ? StoreGateway::MoveTarget::person(target->value)
                                                                            : StoreGateway::MoveTarget::newPerson(target->value));
    }
}

void PeopleViewModel::setDraft(const QString& draft)
{
    pane_.setDraft(draft.toStdString());
    pane_.highlight(std::nullopt);
}

void PeopleViewModel::highlight(int row) { pane_.highlight(row < 0 ? std::nullopt : std::optional(row)); }
void PeopleViewModel::submitName()
{
    if (!working()) pane_.submitName();
}
void PeopleViewModel::acceptSuggestion(int row) { pane_.acceptSuggestion(row); }
void PeopleViewModel::confirmNamingMerge() { pane_.confirmNamingMerge(); }
void PeopleViewModel::leaveNamingMerge() { pane_.leaveNamingMerge(); }

void PeopleViewModel::skip()
{
    if (working() || model_.sections()().queue.count() < 2) return;
    if (player_) player_->stop();
    pane_.skip();
}

void PeopleViewModel::markNotAPerson() { pane_.markNotAPerson(); }

} // namespace vellumo
