#pragma once

#include "meetings/MeetingListModel.h"
#include "meetings/MeetingSection.h"
#include "meetings/MeetingsDateFilter.h"
#include "meetings/qt/MeetingEntryList.h"

#include "activity/SessionActivity.h"

#include <QAccessible>
#include <QObject>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

class SessionActivityModel;
class SessionIndex;
class SpeakerChanges;

// The meetings list as QML reads it (the `MeetingsList` singleton of Vellumo.Meetings): the
// list model's filters to bind, its rows by day as a list model, the header's texts and
// chips, the date filter's calendar, the empty state and the page's collapse. It runs the
// page's background work while `active`: the disk use and the participants whenever the
// listed meetings or the speaker names change, and the spoken-line search once the text
// has rested for a quarter of a second.
class MeetingsListViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MeetingsList)
    QML_SINGLETON
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString groupFilterID READ groupFilterID WRITE setGroupFilterID NOTIFY groupFilterIDChanged)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString searchLabel READ searchLabel CONSTANT)
    Q_PROPERTY(QString groupFilterLabel READ groupFilterLabel CONSTANT)
    Q_PROPERTY(QString matchedInText READ matchedInText CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY listChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY listChanged)
    Q_PROPERTY(bool showsRows READ showsRows NOTIFY listChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY listChanged)
    Q_PROPERTY(QVariant emptyState READ emptyState NOTIFY listChanged)
    Q_PROPERTY(QVariantList facetChips READ facetChips NOTIFY facetChipsChanged)
    Q_PROPERTY(bool showsSearchControls READ showsSearchControls NOTIFY listChanged)
    Q_PROPERTY(QVariantList groupOptions READ groupOptions NOTIFY groupOptionsChanged)
    Q_PROPERTY(QString liveMeetingID READ liveMeetingID NOTIFY listChanged)
    Q_PROPERTY(QString liveRowTitle READ liveRowTitle CONSTANT)
    Q_PROPERTY(QVariantList liveRowBars READ liveRowBars NOTIFY listChanged)
    Q_PROPERTY(QString liveDuration READ liveDuration NOTIFY liveDurationChanged)
    Q_PROPERTY(QString livePace READ livePace NOTIFY listChanged)
    Q_PROPERTY(bool hasDateRange READ hasDateRange NOTIFY listChanged)
    Q_PROPERTY(QString datePillText READ datePillText NOTIFY listChanged)
    Q_PROPERTY(QString datePillLabel READ datePillLabel NOTIFY listChanged)
    Q_PROPERTY(QVariant dateFilterTexts READ dateFilterTexts CONSTANT)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY calendarChanged)
    Q_PROPERTY(QStringList weekdaySymbols READ weekdaySymbols NOTIFY calendarChanged)
    Q_PROPERTY(QVariantList dayCells READ dayCells NOTIFY calendarChanged)
    Q_PROPERTY(QString dateFooter READ dateFooter NOTIFY calendarChanged)
    Q_PROPERTY(bool canApplyDates READ canApplyDates NOTIFY calendarChanged)
    Q_PROPERTY(bool isHeaderCollapsed READ isHeaderCollapsed NOTIFY collapseChanged)
    Q_PROPERTY(double topPadding READ topPadding NOTIFY collapseChanged)
    Q_PROPERTY(double identityHeight READ identityHeight WRITE setIdentityHeight NOTIFY collapseChanged)
    Q_PROPERTY(bool screenReader READ screenReader WRITE setScreenReader NOTIFY collapseChanged)
public:
    // What the app hands the list beyond the archive: the background jobs of each meeting,
    // how to cancel one, and when the recording in progress started.
    struct Links {
        SessionActivityModel* activity = nullptr;
        std::function<void(const std::filesystem::path& folder, SessionActivity::Pipeline)> cancel;
        std::function<std::optional<SystemTime>()> liveStartedAt;
    };

    // `now` gives the current time (the day headings and today's mark follow it).
    MeetingsListViewModel(MeetingListModel& model, SessionIndex& index, SpeakerChanges& speakerChanges,
                          const Observed<std::vector<MeetingGroup>>& groups, std::function<SystemTime()> now,
                          QObject* parent = nullptr);
    ~MeetingsListViewModel() override;

    static MeetingsListViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The rows show the jobs from now on; call once, before the list is shown.
    void link(Links links);

    bool active() const { return active_; }
    void setActive(bool active);
    QString query() const;
    void setQuery(const QString& query);
    QString groupFilterID() const;
    void setGroupFilterID(const QString& id);
    QAbstractListModel* rows() { return &rows_; }
    QString title() const;
    QString searchLabel() const;
    QString groupFilterLabel() const;
    QString matchedInText() const;
    // Grows with every reading of the model, for bindings over the invokable lookups.
    int revision() const { return revision_; }
    QString subtitle() const { return subtitle_; }
    bool showsRows() const { return showsRows_; }
    bool isSearching() const;
    QVariant emptyState() const { return emptyState_; }
    QVariantList facetChips() const { return facetChips_; }
    bool showsSearchControls() const { return showsSearchControls_; }
    QVariantList groupOptions() const { return groupOptions_; }
    QString liveMeetingID() const { return liveMeetingID_; }
    QString liveRowTitle() const;
    QVariantList liveRowBars() const;
    // The recording's running time, moved on each second while its row shows.
    QString liveDuration() const { return liveDuration_; }
    QString livePace() const { return livePace_; }
    bool hasDateRange() const { return model_.dateRange()().has_value(); }
    QString datePillText() const { return datePillText_; }
    QString datePillLabel() const;
    QVariant dateFilterTexts() const;
    QString monthTitle() const;
    QStringList weekdaySymbols() const;
    QVariantList dayCells() const;
    QString dateFooter() const;
    bool canApplyDates() const { return dateFilter_.firstDay().has_value(); }
    bool isHeaderCollapsed() const { return collapsed_; }
    double topPadding() const;
    double identityHeight() const { return identityHeight_; }
    void setIdentityHeight(double height);
    bool screenReader() const { return screenReader_; }
    void setScreenReader(bool on);

    // The live recording, as the pane reads it from the live transcript.
    Q_INVOKABLE void setLive(const QString& session, bool isRecording, bool isOn);
    Q_INVOKABLE void toggleFacet(const QString& facet);
    // Stops the job the meeting's row shows; nothing when none runs for it any more.
    Q_INVOKABLE void cancel(const QString& meetingId);
    Q_INVOKABLE void performEmptyAction(const QString& action);
    Q_INVOKABLE void updateCollapse(double offset);
    // The date filter's calendar.
    Q_INVOKABLE void openDateFilter();
    Q_INVOKABLE void pickDay(int cell);
    Q_INVOKABLE void stepMonth(int months);
    Q_INVOKABLE void applyDates();
    Q_INVOKABLE void clearDates();
    Q_INVOKABLE void clearAppliedRange();
    // The route of the Meetings destination: {kind: "list" | "live" | "transcript", session}.
    Q_INVOKABLE QVariantMap route(const QString& selected, const QString& liveSession, bool isRecording, bool isOn) const;
    // Which place the page of `session` opens at: "focus", "stopHandover", "handover" or "".
    Q_INVOKABLE QString pageFocusSource(const QString& session, const QString& focusSession,
                                        const QString& stopHandoverSession, const QString& handoverSession) const;
    Q_INVOKABLE bool keepsHandover(const QString& handoverSession, const QString& newSelection) const;
    // The offset the content reports: kept inside 0 and the farthest it can scroll.
    Q_INVOKABLE double clampedOffset(double contentY, double contentHeight, double containerHeight) const;
    Q_INVOKABLE double emptyStateHeight(double containerHeight, bool liveRowShown, double liveRowHeight) const;
    // "3 meetings" under a day's heading.
    Q_INVOKABLE QString sectionCount(const QString& heading);
    // The row index of a meeting id, or -1.
    Q_INVOKABLE int indexOf(const QString& meetingId) const;

    // Reads the model again; the composition root calls it when the day changes.
    void refresh();

Q_SIGNALS:
    void activeChanged();
    void queryChanged();
    void groupFilterIDChanged();
    void listChanged();
    void facetChipsChanged();
    void groupOptionsChanged();
    void calendarChanged();
    void collapseChanged();
    void liveDurationChanged();
    void showMenuBarRequested();
    void retryRequested(const QString& url);

private:
    // Lists the entries anew from the model's rows (`items`, none while they load) and hits;
    // their rows are made when a view reads them.
    void setRows(const MeetingListModel::Derived& derived, const MeetingListModel::Rows* items, bool searching,
                 SystemTime now);
    // The row of one entry, as the views read it.
    MeetingEntryRow makeRow(const MeetingEntry& entry);
    // A day's heading and count, made the first time a row under it is read.
    struct ShownSection {
        std::optional<SystemTime> day;
        std::size_t count = 0;
        std::optional<std::pair<QString, QString>> texts;
    };
    const std::pair<QString, QString>& sectionTexts(std::size_t section);
    std::optional<MeetingEntryJob> jobOf(const std::string& id) const;
    void restartListTasks();
    void restartSearchWait();
    // Only the rows' jobs and the live row's pace: the rest of the list stays as it is.
    void refreshJobs();
    // The meetings the activity model lists a job for.
    std::set<std::string> meetingsWithJobs() const;
    // Shows the live row's running time and sets the next tick, while the row shows.
    void tickLiveClock();
    std::vector<std::function<void()>> stops_;

    MeetingListModel& model_;
    SessionIndex& index_;
    SpeakerChanges& speakerChanges_;
    const Observed<std::vector<MeetingGroup>>& groups_;
    std::function<SystemTime()> now_;
    MeetingsDateFilter dateFilter_;
    MeetingSection::Grouping grouping_;
    MeetingEntryList rows_;

    // What the rows were last made from: the model's rows and hits, the facets, the state
    // (loading, ready, ...), whether searching, and today.
    using RowsKey = std::tuple<std::int64_t, std::int64_t, std::set<MeetingSearchFacet>, std::size_t, bool, SystemTime>;
    std::optional<RowsKey> rowsKey_;
    // What the calendar last showed: the month, the picks, today, the model's rows and the
    // group filter (the footer counts under it).
    using CalendarKey = std::tuple<SystemTime, std::optional<SystemTime>, std::optional<SystemTime>, SystemTime,
                                   std::int64_t, std::optional<std::string>>;
    std::optional<CalendarKey> calendarKey_;
    MeetingEntries entries_;
    MeetingEntryJobs jobs_;
    std::vector<ShownSection> sections_;
    // Evidence texts by the kind of hit: thousands of rows share a few.
    std::map<std::tuple<bool, std::int64_t, std::int64_t>, QString> evidences_;
    std::map<std::size_t, QString> countLabels_;
    QString onPace_;

    bool active_ = false;
    int revision_ = 0;
    QString subtitle_;
    bool showsRows_ = false;
    QVariant emptyState_;
    QVariantList facetChips_;
    bool showsSearchControls_ = false;
    QVariantList groupOptions_;
    QString liveMeetingID_;
    QString datePillText_;
    QHash<QString, QString> sectionCounts_;
    // The placeholder bars of each meeting listed so far, by meeting id (a few hundred bytes a
    // meeting; the bars of one no longer in the archive are simply never read again).
    QHash<QString, QVariantList> bars_;
    std::optional<std::string> liveSession_;
    bool liveRecording_ = false;
    bool liveOn_ = false;
    bool collapsed_ = false;
    double identityHeight_ = 0;
    bool screenReader_ = false;
    // Tells the page when a screen reader starts or stops.
    struct ScreenReaderWatch : QAccessible::ActivationObserver {
        explicit ScreenReaderWatch(MeetingsListViewModel& view) : view(view) {}
        void accessibilityActiveChanged(bool active) override { view.setScreenReader(active); }
        MeetingsListViewModel& view;
    };
    ScreenReaderWatch screenReaderWatch_{*this};
    Links links_;
    QString liveDuration_;
    QString livePace_ = QStringLiteral("onPace");
    QTimer liveTick_;

    // The tasks of the page: each is cancelled and started again when its key changes.
    std::vector<std::string> usageKey_;
    std::optional<std::pair<std::vector<std::string>, std::int64_t>> participantsKey_;
    std::optional<ListTask> usageTask_;
    std::optional<ListTask> participantsTask_;
    std::optional<ListTask> searchTask_;
    QTimer searchWait_;
};

} // namespace vellumo
