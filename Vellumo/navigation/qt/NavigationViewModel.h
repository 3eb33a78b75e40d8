#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vellumo {

class NavigationModel;

// The navigation model as QML reads and drives it (the `Navigation` singleton of
// Vellumo.Navigation). Meeting identifiers are empty for none; areas are "meetings",
// "people", "groups" or "settings".
class NavigationViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    Q_PROPERTY(QString area READ area NOTIFY areaChanged)
    Q_PROPERTY(QString meeting READ meeting NOTIFY meetingChanged)
    Q_PROPERTY(QString listAnchor READ listAnchor NOTIFY listAnchorChanged)
    Q_PROPERTY(bool showsRecorder READ showsRecorder NOTIFY showsRecorderChanged)
    Q_PROPERTY(QString liveMeeting READ liveMeeting NOTIFY liveMeetingChanged)
    Q_PROPERTY(bool showsMeetingDetail READ showsMeetingDetail NOTIFY showsMeetingDetailChanged)
    // Where the meeting page opens: {session, startMs, label, placement, request}, or null.
    Q_PROPERTY(QVariant transcriptFocus READ transcriptFocus NOTIFY transcriptFocusChanged)
    // Where the finished meeting opens after the recorder closed on it: {session, startMs, label,
    // placement: "handover", atBottom, request}, or null.
    Q_PROPERTY(QVariant stopHandover READ stopHandover NOTIFY stopHandoverChanged)
public:
    explicit NavigationViewModel(NavigationModel& model, QObject* parent = nullptr);
    ~NavigationViewModel() override;

    // The instance installed in the engine (QmlSingleton).
    static NavigationViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QString area() const;
    QString meeting() const;
    QString listAnchor() const;
    bool showsRecorder() const;
    QString liveMeeting() const;
    bool showsMeetingDetail() const;
    QVariant transcriptFocus() const;
    QVariant stopHandover() const;

    // An unknown area name changes nothing.
    Q_INVOKABLE void go(const QString& area);
    Q_INVOKABLE void openMeeting(const QString& meeting);
    // Back to the list: no meeting and no pending handover.
    Q_INVOKABLE void closeMeeting();
    // Brings the recorder back over the content; the place and handover stay.
    Q_INVOKABLE void openRecorder();
    // The page applied the focus.
    Q_INVOKABLE void clearTranscriptFocus();
    // The recorder's live transcript reports where the reader is ({session, startMs, atBottom},
    // or nothing); kept for the stop of the recording, telling nobody.
    Q_INVOKABLE void setRecorderPlace(const QVariant& place);
    // The page opened at the stop handover.
    Q_INVOKABLE void clearStopHandover();

Q_SIGNALS:
    void areaChanged();
    void meetingChanged();
    void listAnchorChanged();
    void showsRecorderChanged();
    void liveMeetingChanged();
    void showsMeetingDetailChanged();
    void transcriptFocusChanged();
    void stopHandoverChanged();

private:
    NavigationModel& model_;
    std::vector<std::function<void()>> unobserve_;
};

} // namespace vellumo
