#pragma once

#include "drafts/DraftsModel.h"
#include "drafts/qt/DraftsEnvironment.h"
#include "qml/Clipboard.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

namespace vellumo {

// The drafts of one meeting page as its panes read them (`DraftsViewModel` of Vellumo.Drafts,
// one made by each pane). Given the meeting's folder (and its id, the key of its draft activity), it loads the drafts,
// reloads them whenever the program's draft activity changes, saves the reader's typing 0.4 s
// after the last change, and copies or mails the drafts. Kinds are named "email" and "minutes".
class DraftsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY folderChanged)
    Q_PROPERTY(vellumo::DraftsEnvironment* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QString emailState READ emailState NOTIFY draftsChanged)
    Q_PROPERTY(QString emailFailure READ emailFailure NOTIFY draftsChanged)
    Q_PROPERTY(QString minutesFailure READ minutesFailure NOTIFY draftsChanged)
    Q_PROPERTY(QString emailSubject READ emailSubject NOTIFY draftsChanged)
    Q_PROPERTY(QString emailText READ emailText NOTIFY draftsChanged)
    Q_PROPERTY(bool emailEdited READ emailEdited NOTIFY draftsChanged)
    Q_PROPERTY(bool emailStale READ emailStale NOTIFY draftsChanged)
    Q_PROPERTY(bool emailOrphaned READ emailOrphaned NOTIFY draftsChanged)
    Q_PROPERTY(QString minutesState READ minutesState NOTIFY draftsChanged)
    Q_PROPERTY(QString minutesText READ minutesText NOTIFY draftsChanged)
    Q_PROPERTY(bool minutesEdited READ minutesEdited NOTIFY draftsChanged)
    Q_PROPERTY(bool minutesStale READ minutesStale NOTIFY draftsChanged)
    Q_PROPERTY(bool minutesOrphaned READ minutesOrphaned NOTIFY draftsChanged)
    Q_PROPERTY(QString mailNotice READ mailNotice NOTIFY mailNoticeChanged)
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    explicit DraftsViewModel(QObject* parent = nullptr);
    ~DraftsViewModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString folder() const { return folder_; }
    void setFolder(const QString& folder);
    QString meetingId() const { return meetingId_; }
    void setMeetingId(const QString& id);
    DraftsEnvironment* environment() const { return environment_; }
    void setEnvironment(DraftsEnvironment* environment);

    QString emailState() const { return stateName(ShareDraftKind::email); }
    // Why the last attempt failed, in the user's words.
    QString emailFailure() const { return failureText(ShareDraftKind::email); }
    QString minutesFailure() const { return failureText(ShareDraftKind::minutes); }
    QString emailSubject() const;
    QString emailText() const { return displayText(ShareDraftKind::email); }
    bool emailEdited() const { return flag(ShareDraftKind::email, &DraftDisplay::isEdited); }
    bool emailStale() const { return flag(ShareDraftKind::email, &DraftDisplay::isStale); }
    bool emailOrphaned() const { return flag(ShareDraftKind::email, &DraftDisplay::hasOrphanedEdits); }
    QString minutesState() const { return stateName(ShareDraftKind::minutes); }
    QString minutesText() const { return displayText(ShareDraftKind::minutes); }
    bool minutesEdited() const { return flag(ShareDraftKind::minutes, &DraftDisplay::isEdited); }
    bool minutesStale() const { return flag(ShareDraftKind::minutes, &DraftDisplay::isStale); }
    bool minutesOrphaned() const { return flag(ShareDraftKind::minutes, &DraftDisplay::hasOrphanedEdits); }
    QString mailNotice() const { return mailNotice_; }
    QVariantMap labels() const { return labels_; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void write(const QString& kind);
    Q_INVOKABLE void restoreOriginal(const QString& kind);
    Q_INVOKABLE void restoreOrphanedEdits(const QString& kind);
    // The reader's fields changed: a save is scheduled when they differ from the draft on
    // show, and any pending save is dropped when they do not or the draft is not ready.
    Q_INVOKABLE void edited(const QString& kind, const QString& subject, const QString& body);
    Q_INVOKABLE bool hasPendingSave(const QString& kind) const;
    Q_INVOKABLE bool copyEmail();
    // "slack", "teams" or "markdown".
    Q_INVOKABLE bool copyMinutes(const QString& form);
    Q_INVOKABLE bool openInMail();
    Q_INVOKABLE void dismissMailNotice();

    DraftsModel& model() { return *model_; }

Q_SIGNALS:
    void folderChanged();
    void environmentChanged();
    void draftsChanged();
    void mailNoticeChanged();

private:
    struct PendingSave {
        std::unique_ptr<QTimer> timer;
        std::optional<DraftSave> save;
    };
    void rebuildModel();
    // The engine's clipboard, whose announcements the window speaks; a private one outside QML.
    ui::Clipboard& clipboard();
    // What the panes show, read once per change of the model.
    const DraftPaneState& state(ShareDraftKind kind) const { return states_.at(kind); }
    void cancelSave(ShareDraftKind kind);
    void flushSaves();
    QString stateName(ShareDraftKind kind) const;
    QString failureText(ShareDraftKind kind) const;
    QString displayText(ShareDraftKind kind) const;
    bool flag(ShareDraftKind kind, bool DraftDisplay::*member) const;
    std::string meetingKey() const;

    QString folder_;
    QString meetingId_;
    QPointer<DraftsEnvironment> environment_;
    QMetaObject::Connection activity_;
    bool complete_ = false;
    std::unique_ptr<DraftsModel> model_;
    std::function<void()> stopObserving_;
    std::map<ShareDraftKind, PendingSave> pending_;
    std::map<ShareDraftKind, DraftPaneState> states_;
    ui::Clipboard ownClipboard_;
    QVariantMap labels_;
    QString mailNotice_;
};

} // namespace vellumo
