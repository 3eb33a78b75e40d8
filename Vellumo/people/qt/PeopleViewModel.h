#pragma once

#include "common/qt/RowListModel.h"
#include "people/ClipPlayer.h"
#include "people/PeopleHeader.h"
#include "people/PeoplePane.h"
#include "people/VoicePanels.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

class MeetingAudioOutput;

// One voice as the directory and the panels' pickers show it.
struct PeopleVoiceRow {
    Q_GADGET
    Q_PROPERTY(QString personId MEMBER personId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QString group MEMBER group)
    Q_PROPERTY(bool isSelected MEMBER isSelected)
    Q_PROPERTY(bool isSelf MEMBER isSelf)
    Q_PROPERTY(bool isUnnamed MEMBER isUnnamed)
public:
    QString personId;
    QString name;
    QString detail;
    QString group; // the label over the first card of a group, else empty
    bool isSelected = false;
    bool isSelf = false;
    bool isUnnamed = false;
    bool operator==(const PeopleVoiceRow&) const = default;
};

// One meeting the selected voice was heard in.
struct PeopleMeetingRow {
    Q_GADGET
    Q_PROPERTY(QString meetingId MEMBER meetingId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString detail MEMBER detail)
public:
    QString meetingId;
    QString title;
    QString detail;
    bool operator==(const PeopleMeetingRow&) const = default;
};

// The People pane as QML reads it (the `People` singleton of Vellumo.People): the header and
// categories, the directory of the current category, the selected voice's detail, its sample
// and player, the naming card, the merge and move panels and the failure banner. Every text
// and decision comes from here; the views lay out and bind.
class PeopleViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(People)
    QML_SINGLETON
    Q_PROPERTY(QVariant texts READ texts CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QVariant contentState READ contentState NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* voices READ voices CONSTANT)
    Q_PROPERTY(QVariant selected READ selected NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* meetings READ meetings CONSTANT)
    Q_PROPERTY(int meetingCount READ meetingCount NOTIFY changed)
    Q_PROPERTY(QVariant sample READ sample NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(double progress READ progress NOTIFY playbackChanged)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QVariant failure READ failure NOTIFY changed)
    Q_PROPERTY(QVariant naming READ naming NOTIFY changed)
    Q_PROPERTY(QVariantList dots READ dots NOTIFY changed)
    Q_PROPERTY(QString panel READ panel NOTIFY changed)
    Q_PROPERTY(QVariant panelTexts READ panelTexts NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* candidates READ candidates CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool isHeaderCollapsed READ isHeaderCollapsed NOTIFY headerChanged)
    Q_PROPERTY(double namingTopPadding READ namingTopPadding NOTIFY headerChanged)
public:
    using MakeOutput = std::function<std::shared_ptr<MeetingAudioOutput>()>;
    PeopleViewModel(PeopleModel& model, MainThread& mainThread, MakeOutput makeOutput, QObject* parent = nullptr);
    ~PeopleViewModel() override;

    static PeopleViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QVariant texts() const;
    QString subtitle() const;
    QString category() const;
    QVariantList categories() const;
    QString query() const;
    QString content() const;
    QVariant contentState() const;
    QAbstractListModel* voices() { return &voices_; }
    QVariant selected() const;
    QAbstractListModel* meetings() { return &meetings_; }
    int meetingCount() const { return meetings_.count(); }
    QVariant sample() const;
    bool playing() const;
    double progress() const;
    bool working() const { return pane_.feedback()().isWorking(); }
    QVariant failure() const;
    QVariant naming() const;
    QVariantList dots() const;
    QString panel() const;
    QVariant panelTexts() const;
    QAbstractListModel* candidates() { return &candidates_; }
    int revision() const { return revision_; }
    bool isHeaderCollapsed() const { return header_.isCollapsed(); }
    double namingTopPadding() const { return header_.cardTopPadding(); }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void setCategory(const QString& category);
    Q_INVOKABLE void setQuery(const QString& query);
    Q_INVOKABLE void select(const QString& personId);
    // Arrow keys in the directory: the next or the previous card, not wrapping.
    Q_INVOKABLE void step(bool forward);
    Q_INVOKABLE void rename(const QString& name);
    Q_INVOKABLE void toggleIgnored();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void seek(double fraction);
    Q_INVOKABLE void nextSample();
    Q_INVOKABLE void setSampleWidth(double width);
    Q_INVOKABLE void setStripWidth(double width);
    // The panels.
    Q_INVOKABLE void requestMergeSelected();
    Q_INVOKABLE void requestMergeHead();
    Q_INVOKABLE void requestMove(const QString& meetingId);
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void setPanelQuery(const QString& query);
    // The move panel's offer of a new person, from its row or Return in the field.
    Q_INVOKABLE void pickNewPerson();
    Q_INVOKABLE void pickCandidate(const QString& personId);
    Q_INVOKABLE void confirmPanel();
    // The naming card.
    Q_INVOKABLE void setDraft(const QString& draft);
    Q_INVOKABLE void highlight(int row);
    Q_INVOKABLE void submitName();
    Q_INVOKABLE void acceptSuggestion(int row);
    Q_INVOKABLE void confirmNamingMerge();
    Q_INVOKABLE void leaveNamingMerge();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void markNotAPerson();
    // The collapsing header: the measured height of its title and subtitle, and the naming
    // card's scroll offset (from its scroll geometry) as the card reports it.
    Q_INVOKABLE void setHeaderIdentityHeight(double height);
    Q_INVOKABLE double namingScrollOffset(double contentY, double contentHeight, double containerHeight) const;
    Q_INVOKABLE void namingScrolled(double offset);

Q_SIGNALS:
    void changed();
    void playbackChanged();
    void headerChanged();

private:
    void refresh();
    ClipPlayer& player();
    std::optional<Person> selectedPerson() const;
    std::vector<Person> shownVoices() const;
    // Every person the open panel may pick, unfiltered.
    std::vector<Person> panelCandidates() const;
    std::optional<VoicePanelView> panelView() const;

    PeopleModel& model_;
    MainThread& mainThread_;
    MakeOutput makeOutput_;
    PeoplePane pane_;
    PeopleHeader header_;
    std::unique_ptr<ClipPlayer> player_;
    QTimer ticker_;
    RowListModel<PeopleVoiceRow> voices_;
    RowListModel<PeopleMeetingRow> meetings_;
    RowListModel<PeopleVoiceRow> candidates_;
    std::optional<MergeVoicePanel> mergePanel_;
    std::optional<MoveVoicePanel> movePanel_;
    double sampleWidth_ = 0;
    double stripWidth_ = 0;
    int revision_ = 0;
    std::vector<std::function<void()>> unobserve_;
};

} // namespace vellumo
