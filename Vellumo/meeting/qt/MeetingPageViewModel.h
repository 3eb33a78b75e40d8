#pragma once

#include "common/qt/RowListModel.h"
#include "meeting/MeetingPageModel.h"
#include "meeting/MeetingPlayer.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One line of the meeting's transcript as the page lists it; each property is a role.
struct MeetingLineRow {
    Q_GADGET
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(QString time MEMBER time)
    Q_PROPERTY(QString speaker MEMBER speaker)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool isSelf MEMBER isSelf)
    Q_PROPERTY(bool isEdited MEMBER isEdited)
    Q_PROPERTY(double start MEMBER start)
public:
    int index = 0;
    QString time;
    QString speaker;
    QString text;
    bool isSelf = false;
    bool isEdited = false;
    double start = 0;
    bool operator==(const MeetingLineRow&) const = default;
};

// What the composition root tells every meeting page: where the archive's support folder is,
// how a deleted meeting leaves the index, and whom to tell after a write or a deletion.
struct MeetingPageEnvironment {
    std::filesystem::path support;
    std::filesystem::path deletedFolder;
    std::shared_ptr<MeetingIndexRemoval> indexRemoval;
    std::function<void(const std::filesystem::path&)> onFiled;
    std::function<void(const std::filesystem::path&)> onDeleted;
    // The sound server and output for playback; the user's defaults when none.
    std::optional<std::string> soundServer;
    std::optional<std::string> sink;
    // Makes the page's audio output; the sound server's playback stream when not set.
    std::function<std::unique_ptr<MeetingAudioOutput>()> makeOutput;

    static void install(MeetingPageEnvironment environment);
    static const MeetingPageEnvironment& current();
};

// One meeting page as QML reads it (`MeetingPageModel` of Vellumo.Meeting): given the
// meeting's id and folder, it reads the folder off the main thread, plays its tracks and
// keeps the reader's title, group, corrections and deletion.
class MeetingPageViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MeetingPageModel)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY meetingChanged)
    Q_PROPERTY(QString meetingPath READ meetingPath WRITE setMeetingPath NOTIFY meetingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY documentChanged)
    Q_PROPERTY(QString stateTitle READ stateTitle NOTIFY documentChanged)
    Q_PROPERTY(QString stateMessage READ stateMessage NOTIFY documentChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString titleLabel READ titleLabel CONSTANT)
    Q_PROPERTY(QString titleHint READ titleHint CONSTANT)
    Q_PROPERTY(QVariant machineTitleDescription READ machineTitleDescription NOTIFY titleChanged)
    Q_PROPERTY(QString renameDraft READ renameDraft NOTIFY renameChanged)
    Q_PROPERTY(bool isRenaming READ isRenaming NOTIFY renameChanged)
    Q_PROPERTY(QAbstractListModel* lines READ lines CONSTANT)
    Q_PROPERTY(int activeLine READ activeLine NOTIFY playerChanged)
    Q_PROPERTY(double position READ position NOTIFY playerChanged)
    Q_PROPERTY(double duration READ duration NOTIFY playerChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playerChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY playerChanged)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY playerChanged)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(QString positionLabel READ positionLabel CONSTANT)
    Q_PROPERTY(QString audioNotice READ audioNotice NOTIFY playerChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY failureChanged)
    Q_PROPERTY(bool failureCanRecover READ failureCanRecover NOTIFY failureChanged)
    Q_PROPERTY(QString recoverLabel READ recoverLabel CONSTANT)
    Q_PROPERTY(bool isConfirmingDelete READ isConfirmingDelete NOTIFY deletionChanged)
    Q_PROPERTY(QString deletionFailure READ deletionFailure NOTIFY deletionChanged)
    Q_PROPERTY(QString deleteLabel READ deleteLabel CONSTANT)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY titleChanged)
    Q_PROPERTY(QString deleteBody READ deleteBody NOTIFY titleChanged)
    Q_PROPERTY(QString deleteAction READ deleteAction NOTIFY titleChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
public:
    explicit MeetingPageViewModel(QObject* parent = nullptr);
    ~MeetingPageViewModel() override;

    QString meetingId() const { return meetingId_; }
    void setMeetingId(const QString& id);
    QString meetingPath() const { return meetingPath_; }
    void setMeetingPath(const QString& path);

    bool loaded() const;
    bool hasDocument() const;
    QString stateTitle() const;
    QString stateMessage() const;
    QString title() const;
    QString titleLabel() const;
    QString titleHint() const;
    QVariant machineTitleDescription() const;
    QString renameDraft() const;
    bool isRenaming() const;
    QAbstractListModel* lines() { return &lines_; }
    int activeLine() const;
    double position() const;
    double duration() const;
    bool isPlaying() const;
    bool canPlay() const;
    QString positionText() const;
    QString durationText() const;
    QString playLabel() const;
    QVariantList bars() const { return bars_; }
    QString positionLabel() const;
    QString audioNotice() const;
    QString failureText() const;
    QString failureTitle() const;
    bool failureCanRecover() const;
    QString recoverLabel() const;
    bool isConfirmingDelete() const;
    QString deletionFailure() const;
    QString deleteLabel() const;
    QString deleteTitle() const;
    QString deleteBody() const;
    QString deleteAction() const;
    QString cancelLabel() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void editTitle(const QString& draft);
    Q_INVOKABLE void finishRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void fileInto(const QString& groupID);
    Q_INVOKABLE void editLine(int index, const QString& text);
    Q_INVOKABLE void recover();
    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void stepBy(double seconds);
    Q_INVOKABLE void playLine(int index);
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    // The page went away: the sound stops.
    Q_INVOKABLE void unload();

Q_SIGNALS:
    void meetingChanged();
    void loadedChanged();
    void documentChanged();
    void titleChanged();
    void renameChanged();
    void playerChanged();
    void failureChanged();
    void deletionChanged();
    void deleted();
    void barsChanged();

private:
    struct Services;
    std::optional<std::filesystem::path> folderOf(const QString& id) const;
    void open();
    void updateLines();

    std::unique_ptr<Services> services_;
    MeetingPageEnvironment environment_;
    QString meetingId_;
    bool pathFromId_ = false;
    QString meetingPath_;
    RowListModel<MeetingLineRow> lines_;
    QVariantList bars_;
    std::shared_ptr<int> barsGeneration_ = std::make_shared<int>(0);
    std::unique_ptr<MeetingPlayer> player_;
    std::unique_ptr<MeetingPageModel> model_;
    std::vector<std::function<void()>> playerStops_;
    std::vector<std::function<void()>> modelStops_;
};

} // namespace vellumo
