#pragma once

#include "common/qt/RowListModel.h"
#include "meetings/MeetingEntries.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellumo {

// One entry of the meetings list: a meeting row under its day's heading, with the evidence
// of a search hit when there is one. Each property is a role.
struct MeetingEntryRow {
    Q_GADGET
    Q_PROPERTY(QString meetingId MEMBER meetingId)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString section MEMBER section)
    Q_PROPERTY(QString sectionCount MEMBER sectionCount)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool isUntitled MEMBER isUntitled)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QStringList participants MEMBER participants)
    Q_PROPERTY(QString duration MEMBER duration)
    Q_PROPERTY(QString groupName MEMBER groupName)
    Q_PROPERTY(bool isGroupBySummariser MEMBER isGroupBySummariser)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(bool hasTranscript MEMBER hasTranscript)
    Q_PROPERTY(bool hasSummary MEMBER hasSummary)
    Q_PROPERTY(QVariantList bars MEMBER bars)
    Q_PROPERTY(bool hasHit MEMBER hasHit)
    Q_PROPERTY(QString evidence MEMBER evidence)
    Q_PROPERTY(bool hasQuote MEMBER hasQuote)
    Q_PROPERTY(QString quoteTime MEMBER quoteTime)
    Q_PROPERTY(QString quoteSpeaker MEMBER quoteSpeaker)
    Q_PROPERTY(QString quoteText MEMBER quoteText)
    Q_PROPERTY(QString quoteLabel MEMBER quoteLabel)
    Q_PROPERTY(QVariant activity MEMBER activity)
    Q_PROPERTY(QString pace MEMBER pace)
    Q_PROPERTY(bool hasCancel MEMBER hasCancel)
    Q_PROPERTY(QString problem MEMBER problem)
public:
    QString meetingId;
    QString url;
    QString section;
    QString sectionCount;
    QString title;
    bool isUntitled = false;
    QString date;
    QStringList participants;
    QString duration;
    QString groupName;
    bool isGroupBySummariser = false;
    QString status;
    bool hasTranscript = false;
    bool hasSummary = false;
    QVariantList bars; // the placeholder waveform of the meeting
    bool hasHit = false;
    QString evidence;
    bool hasQuote = false;
    QString quoteTime;
    QString quoteSpeaker;
    QString quoteText;
    QString quoteLabel; // the quoted line as a screen reader reads it
    // The job a pipeline runs for the meeting {label, detail, fraction, machineDescription},
    // or null; cancel is offered only with a job.
    QVariant activity;
    QString pace = QStringLiteral("onPace");
    bool hasCancel = false;
    QString problem; // why the meeting's folder cannot be read; such a row does not open

    bool operator==(const MeetingEntryRow&) const = default;
};

// The entries of the meetings list (MeetingEntries), each made into its row only when a view
// reads it: a list of ten thousand meetings shows a screenful, and making every row's texts at
// each reading cost more than drawing the page. A new reading tells the views only what
// changed (rows changed in place, inserted or removed, never a reset), as a list of made rows
// compared field by field would.
class MeetingEntryList final : public RowListModelBase {
public:
    using Entry = MeetingEntry;
    // Makes the row of an entry; asked only while the model holds the entries' rows.
    using MakeRow = std::function<MeetingEntryRow(const Entry&)>;

    MeetingEntryList(MakeRow make, std::function<bool()> current, QObject* parent = nullptr);

    // The next entries, from rows the model holds now.
    void setEntries(std::vector<Entry> next);
    // Replaces the job of one entry, telling the views of that row alone when it changed.
    void setJob(std::size_t place, std::optional<MeetingEntryJob> job);
    const std::vector<Entry>& entries() const { return entries_; }
    // Whether the entries' rows are the ones the model holds now.
    bool isCurrent() const { return current_(); }
    // The row of an entry, made on the first reading and kept while the entry stays; none past
    // the end, or while the model has moved on and the entry's row was never made.
    const MeetingEntryRow* row(std::size_t place) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    MakeRow make_;
    std::function<bool()> current_;
    std::vector<Entry> entries_;
    // The rows made so far, by place (a row is a few hundred bytes; most are never made).
    mutable std::vector<std::unique_ptr<MeetingEntryRow>> made_;
};

} // namespace vellumo
