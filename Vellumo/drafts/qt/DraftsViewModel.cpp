#include "drafts/qt/DraftsViewModel.h"

#include "drafts/qt/DraftsEnvironment.h"

#include "analytics/Analytics.h"
#include "drafts/MailLink.h"
#include "drafts/MinutesFormatter.h"
#include "drafts/ShareDraftCopy.h"

#include <QQmlEngine>

#include <chrono>

namespace vellumo {

namespace {

// The reader's typing is saved this long after the last change.
constexpr auto saveDelay = std::chrono::milliseconds(400);

std::optional<ShareDraftKind> kindNamed(const QString& name) { return shareDraftKindFromText(name.toStdString()); }

QString q(const std::string& text) { return QString::fromStdString(text); }

void recordCopy(AnalyticsEvent::DraftKindToken kind, AnalyticsEvent::DraftDestination destination)
{
    Analytics::capture(std::chrono::system_clock::now(), [&] { return AnalyticsEvent::DraftCopied{kind, destination}; });
}

} // namespace

namespace {
QVariantMap paneLabels();
} // namespace

// The panes' texts, looked up once per pane.
DraftsViewModel::DraftsViewModel(QObject* parent) : QObject(parent), labels_(paneLabels()) { rebuildModel(); }

DraftsViewModel::~DraftsViewModel()
{
    // A save still waiting when the pane goes is stored now rather than lost; it is checked
    // against its own folder and draft like any other.
    flushSaves();
    if (stopObserving_) stopObserving_();
}

void DraftsViewModel::rebuildModel()
{
    flushSaves();
    if (stopObserving_) stopObserving_();
    DraftsServices services;
    if (environment_) services.speakers = environment_->speakers;
    QPointer<DraftsViewModel> self(this);
    services.writeOnDemand = [self](ShareDraftKind kind, const std::filesystem::path& folder) {
        if (self && self->environment_ && self->environment_->writeOnDemand) self->environment_->writeOnDemand(kind, folder);
    };
    services.copy = [self](const std::string& text, const std::string& announcement) {
        return self && self->clipboard().copy(q(text), q(announcement));
    };
    model_ = std::make_unique<DraftsModel>(std::move(services));
    const auto refresh = [this] {
        for (ShareDraftKind kind : allShareDraftKinds) states_[kind] = model_->paneState(kind);
    };
    refresh();
    stopObserving_ = model_->revision.observeChanges([this, refresh] {
        refresh();
        Q_EMIT draftsChanged();
    });
}

void DraftsViewModel::componentComplete()
{
    complete_ = true;
    reload();
}

void DraftsViewModel::setFolder(const QString& folder)
{
    if (folder == folder_) return;
    folder_ = folder;
    dismissMailNotice();
    Q_EMIT folderChanged();
    if (complete_) reload();
}

void DraftsViewModel::setMeetingId(const QString& id)
{
    if (id == meetingId_) return;
    meetingId_ = id;
    Q_EMIT folderChanged();
    if (complete_) reload();
}

void DraftsViewModel::setEnvironment(DraftsEnvironment* environment)
{
    if (environment == environment_) return;
    QObject::disconnect(activity_);
    environment_ = environment;
    if (environment_) activity_ = connect(environment_, &DraftsEnvironment::activityChanged, this, &DraftsViewModel::reload);
    rebuildModel();
    Q_EMIT environmentChanged();
    if (complete_) reload();
}

std::string DraftsViewModel::meetingKey() const
{
    // The activity is keyed by the session folder's name, which is also the meeting's id.
    if (!meetingId_.isEmpty()) return meetingId_.toStdString();
    return std::filesystem::path(folder_.toStdString()).filename().string();
}

void DraftsViewModel::reload()
{
    if (folder_.isEmpty()) return;
    const auto writing = environment_ ? environment_->writingFor(meetingKey()) : std::set<ShareDraftKind>{};
    model_->load(folder_.toStdString(), writing);
}

QString DraftsViewModel::stateName(ShareDraftKind kind) const
{
    if (!model_->dir()) return QStringLiteral("notMade");
    switch (state(kind).state) {
    case DraftPaneState::Case::ready: return QStringLiteral("ready");
    case DraftPaneState::Case::noSummary: return QStringLiteral("noSummary");
    case DraftPaneState::Case::notMade: return QStringLiteral("notMade");
    case DraftPaneState::Case::writing: return QStringLiteral("writing");
    case DraftPaneState::Case::failed: return QStringLiteral("failed");
    }
    return {};
}

QString DraftsViewModel::failureText(ShareDraftKind kind) const
{
    return q(ui::ShareDraftCopy::failedMessage(state(kind).failure));
}

QString DraftsViewModel::emailSubject() const
{
    const auto& shown = state(ShareDraftKind::email).display;
    return shown ? q(shown->subject.value_or(std::string())) : QString();
}

QString DraftsViewModel::displayText(ShareDraftKind kind) const
{
    const auto& shown = state(kind).display;
    return shown ? q(shown->text) : QString();
}

bool DraftsViewModel::flag(ShareDraftKind kind, bool DraftDisplay::*member) const
{
    const auto& shown = state(kind).display;
    return shown && (*shown).*member;
}

namespace {
QVariantMap paneLabels()
{
    namespace C = ui::ShareDraftCopy;
    return {
        {QStringLiteral("emailSubject"), q(C::emailSubject())},
        {QStringLiteral("openInMail"), q(C::emailOpenInMail())},
        {QStringLiteral("emailCopy"), q(C::emailCopy())},
        {QStringLiteral("copySlack"), q(C::minutesCopySlack())},
        {QStringLiteral("copyTeams"), q(C::minutesCopyTeams())},
        {QStringLiteral("copyMarkdown"), q(C::minutesCopyMarkdown())},
        {QStringLiteral("restoreOriginal"), q(C::restoreOriginal())},
        {QStringLiteral("rewrite"), q(C::rewrite())},
        {QStringLiteral("staleTitle"), q(C::staleTitle())},
        {QStringLiteral("rewriteConfirmTitle"), q(C::rewriteConfirmTitle())},
        {QStringLiteral("rewriteConfirmAction"), q(C::rewriteConfirmAction())},
        {QStringLiteral("orphanTitle"), q(C::orphanTitle())},
        {QStringLiteral("orphanRestore"), q(C::orphanRestore())},
        {QStringLiteral("orphanDismiss"), q(C::orphanDismiss())},
        {QStringLiteral("emailWriting"), q(C::emailWriting())},
        {QStringLiteral("minutesWriting"), q(C::minutesWriting())},
        {QStringLiteral("emailWrite"), q(C::emailWrite())},
        {QStringLiteral("minutesWrite"), q(C::minutesWrite())},
        {QStringLiteral("notMadeMessage"), q(C::notMadeMessage())},
        {QStringLiteral("noSummaryTitle"), q(C::noSummaryTitle())},
        {QStringLiteral("noSummaryMessage"), q(C::noSummaryMessage())},
        {QStringLiteral("summarise"), q(C::summariseAction())},
        {QStringLiteral("failedTitle"), q(C::failedTitle())},
        {QStringLiteral("failedMessage"), q(C::failedMessage())},
        {QStringLiteral("tryAgain"), q(C::failedTryAgain())},
        {QStringLiteral("copied"), q(C::copied())},
        {QStringLiteral("cancel"), q(C::cancel())},
        {QStringLiteral("emailBody"), q(C::emailBody())},
        {QStringLiteral("minutesBody"), q(C::minutesBody())},
    };
}
} // namespace

void DraftsViewModel::write(const QString& kind)
{
    if (const auto k = kindNamed(kind)) model_->write(*k);
}

void DraftsViewModel::restoreOriginal(const QString& kind)
{
    if (const auto k = kindNamed(kind)) model_->restoreOriginal(*k);
}

void DraftsViewModel::restoreOrphanedEdits(const QString& kind)
{
    if (const auto k = kindNamed(kind)) model_->restoreOrphanedEdits(*k);
}

void DraftsViewModel::edited(const QString& kind, const QString& subject, const QString& body)
{
    const auto k = kindNamed(kind);
    if (!k) return;
    const auto state = model_->paneState(*k);
    if (state.state != DraftPaneState::Case::ready) return cancelSave(*k);
    const bool email = *k == ShareDraftKind::email;
    const std::string typedSubject = subject.toStdString();
    const std::string typedBody = body.toStdString();
    const bool differs =
        (email && typedSubject != state.display->subject.value_or(std::string())) || typedBody != state.display->text;
    if (!differs) return cancelSave(*k);
    auto save = model_->prepareSave(*k, email ? std::optional(typedSubject) : std::nullopt, typedBody);
    if (!save) return cancelSave(*k);
    PendingSave& pending = pending_[*k];
    if (!pending.timer) {
        pending.timer = std::make_unique<QTimer>();
        pending.timer->setSingleShot(true);
        connect(pending.timer.get(), &QTimer::timeout, this, [this, kind = *k] {
            auto& due = pending_[kind];
            if (!due.save) return;
            const DraftSave save = std::move(*due.save);
            due.save.reset();
            model_->store(save);
        });
    }
    pending.save = std::move(save);
    pending.timer->start(saveDelay);
}

bool DraftsViewModel::hasPendingSave(const QString& kind) const
{
    const auto k = kindNamed(kind);
    if (!k) return false;
    const auto found = pending_.find(*k);
    return found != pending_.end() && found->second.save.has_value();
}

void DraftsViewModel::cancelSave(ShareDraftKind kind)
{
    const auto found = pending_.find(kind);
    if (found == pending_.end()) return;
    if (found->second.timer) found->second.timer->stop();
    found->second.save.reset();
}

void DraftsViewModel::flushSaves()
{
    for (auto& [kind, pending] : pending_) {
        if (pending.timer) pending.timer->stop();
        if (!pending.save || !model_) continue;
        const DraftSave save = std::move(*pending.save);
        pending.save.reset();
        model_->store(save);
    }
}

ui::Clipboard& DraftsViewModel::clipboard()
{
    if (QQmlEngine* engine = qmlEngine(this)) {
        if (auto* shared = engine->singletonInstance<ui::Clipboard*>(qmlTypeId("Vellumo.UI", 1, 0, "Clipboard"))) return *shared;
    }
    return ownClipboard_;
}

bool DraftsViewModel::copyEmail() { return model_->copy(); }

bool DraftsViewModel::copyMinutes(const QString& form)
{
    using Destination = AnalyticsEvent::DraftDestination;
    const auto state = model_->paneState(ShareDraftKind::minutes);
    if (state.state != DraftPaneState::Case::ready) return false;
    const std::string& text = state.display->text;
    std::optional<Destination> destination;
    bool copied = false;
    if (form == QLatin1String("markdown")) {
        copied = clipboard().copy(q(text), q(ui::ShareDraftCopy::copied()));
        destination = Destination::markdown;
    } else if (form == QLatin1String("slack") || form == QLatin1String("teams")) {
        const bool slack = form == QLatin1String("slack");
        const std::string plain = slack ? MinutesFormatter::slackText(text) : MinutesFormatter::teamsText(text);
        copied = clipboard().copyRich(q(MinutesFormatter::html(text)), q(plain), q(ui::ShareDraftCopy::copied()));
        destination = slack ? Destination::slack : Destination::teams;
    }
    if (!copied || !destination) return false;
    recordCopy(AnalyticsEvent::DraftKindToken::minutes, *destination);
    return true;
}

bool DraftsViewModel::openInMail()
{
    const auto state = model_->paneState(ShareDraftKind::email);
    if (state.state != DraftPaneState::Case::ready || !environment_ || !environment_->openMailLink) return false;
    const std::string subject = state.display->subject.value_or(std::string());
    const std::string& body = state.display->text;
    bool opened = false;
    if (const auto link = mailtoURL(subject, body)) {
        opened = environment_->openMailLink(*link);
    } else {
        // Too long for a mail link: the body goes to the clipboard, and the mail application
        // opens a message with the subject alone for the reader to paste into.
        if (!clipboard().copy(q(body), q(ui::ShareDraftCopy::copied()))) return false;
        mailNotice_ = q(ui::ShareDraftCopy::emailTooLongForMail());
        Q_EMIT mailNoticeChanged();
        const auto subjectOnly = mailtoURL(subject, std::string());
        opened = environment_->openMailLink(subjectOnly ? *subjectOnly : *mailtoURL(std::string(), std::string()));
    }
    if (opened) recordCopy(AnalyticsEvent::DraftKindToken::email, AnalyticsEvent::DraftDestination::mail);
    return opened;
}

void DraftsViewModel::dismissMailNotice()
{
    if (mailNotice_.isEmpty()) return;
    mailNotice_.clear();
    Q_EMIT mailNoticeChanged();
}

} // namespace vellumo
