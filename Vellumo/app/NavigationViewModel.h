#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vellumo {

class NavigationModel;

// The navigation model as QML reads and drives it. Meeting identifiers are empty for none;
// areas are "meetings", "people", "groups" or "settings".
class NavigationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString area READ area NOTIFY changed)
    Q_PROPERTY(QString meeting READ meeting NOTIFY changed)
    Q_PROPERTY(QString listAnchor READ listAnchor NOTIFY changed)
    Q_PROPERTY(bool showsRecorder READ showsRecorder NOTIFY changed)
    Q_PROPERTY(QString liveMeeting READ liveMeeting NOTIFY changed)
    Q_PROPERTY(bool showsMeetingDetail READ showsMeetingDetail NOTIFY changed)
public:
    explicit NavigationViewModel(NavigationModel& model, QObject* parent = nullptr);
    ~NavigationViewModel() override;

    QString area() const;
    QString meeting() const;
    QString listAnchor() const;
    bool showsRecorder() const;
    QString liveMeeting() const;
    bool showsMeetingDetail() const;

    // An unknown area name changes nothing.
    Q_INVOKABLE void go(const QString& area);
    Q_INVOKABLE void openMeeting(const QString& meeting);
    // Back to the list: no meeting and no pending handover.
    Q_INVOKABLE void closeMeeting();

Q_SIGNALS:
    void changed();

private:
    NavigationModel& model_;
    std::vector<std::function<void()>> unobserve_;
};

} // namespace vellumo
