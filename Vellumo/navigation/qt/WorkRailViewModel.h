#pragma once

#include "common/qt/RowListModel.h"
#include "navigation/RailRows.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <vector>

namespace vellumo {

// One row of the rail as QML reads it.
class RailRowItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(bool isJob MEMBER isJob)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QVariant detail MEMBER detail)
    Q_PROPERTY(QVariant fraction MEMBER fraction)
    Q_PROPERTY(bool waiting MEMBER waiting)
    Q_PROPERTY(QString pace MEMBER pace)
    Q_PROPERTY(QString accessibilityId MEMBER accessibilityId)
    Q_PROPERTY(QString machineDescription MEMBER machineDescription)
public:
    QString id;
    bool isJob = false;
    QString title;
    QString label;
    QVariant detail;   // a text, or undefined
    QVariant fraction; // a number, or undefined
    bool waiting = false;
    QString pace;      // onPace, slow, verySlow
    QString accessibilityId;
    QString machineDescription;
    bool operator==(const RailRowItem&) const = default;
};

// The work rail: the downloads and jobs running now, each job with a cancel control, and the
// voices waiting for a name. Rebuilt by the composition root whenever what it shows changes.
class WorkRailViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WorkRail)
    QML_SINGLETON
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int unidentifiedCount READ unidentifiedCount NOTIFY unidentifiedCountChanged)
    Q_PROPERTY(bool showsVoices READ showsVoices NOTIFY unidentifiedCountChanged)
    Q_PROPERTY(QString voicesLine READ voicesLine NOTIFY unidentifiedCountChanged)
    Q_PROPERTY(QString runningNowTitle READ runningNowTitle CONSTANT)
    Q_PROPERTY(QString nothingRunningText READ nothingRunningText CONSTANT)
    Q_PROPERTY(QString waitingOnYouTitle READ waitingOnYouTitle CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString voicesMessage READ voicesMessage CONSTANT)
    Q_PROPERTY(QString voicesAction READ voicesAction CONSTANT)

public:
    struct Handlers {
        std::function<void(const std::string& folder, SessionActivity::Pipeline)> onCancel;
        std::function<void()> onNameVoices;
    };

    explicit WorkRailViewModel(Handlers handlers, QObject* parent = nullptr);

    static WorkRailViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    void setItems(const std::vector<RunningItem>& items);
    void setUnidentifiedCount(long long count);
    const std::vector<RailRow>& current() const { return rows_; }

    QAbstractListModel* rows() { return &list_; }
    int unidentifiedCount() const { return static_cast<int>(unidentified_); }
    bool showsVoices() const { return railShowsVoices(unidentified_); }
    QString voicesLine() const;
    QString runningNowTitle() const;
    QString nothingRunningText() const;
    QString waitingOnYouTitle() const;
    QString cancelLabel() const;
    QString voicesMessage() const;
    QString voicesAction() const;

    // Cancels the job of one row; a download row or a row that is gone does nothing.
    Q_INVOKABLE void cancel(const QString& rowId);
    Q_INVOKABLE void nameVoices();

Q_SIGNALS:
    void unidentifiedCountChanged();

private:
    Handlers handlers_;
    std::vector<RailRow> rows_;
    RowListModel<RailRowItem> list_;
    long long unidentified_ = 0;
};

} // namespace vellumo
