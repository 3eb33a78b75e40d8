#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <vector>

namespace vellumo {

class LiveTranscriptModel;

// The live transcript model as QML reads it: one change signal for every property, the
// lines ready to show (final lines and drafts in order, each with its speaker's name).
class LiveTranscriptViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString session READ session NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(int minutesBehind READ minutesBehind NOTIFY changed)
    Q_PROPERTY(QString unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    Q_PROPERTY(bool drafting READ drafting NOTIFY changed)
    Q_PROPERTY(bool speakersProvisional READ speakersProvisional NOTIFY changed)
    Q_PROPERTY(bool modelFailed READ modelFailed NOTIFY changed)
    Q_PROPERTY(double level READ level NOTIFY changed)
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    Q_PROPERTY(qint64 tail READ tail NOTIFY changed)
    Q_PROPERTY(QVariant modelProgress READ modelProgress NOTIFY changed)
public:
    explicit LiveTranscriptViewModel(LiveTranscriptModel& model, QObject* parent = nullptr);
    ~LiveTranscriptViewModel() override;

    QString session() const;
    // "behind", "starting", "live", "waitingForModel", "pausedOnBattery", "finishing" or "unavailable".
    QString status() const;
    int minutesBehind() const;
    // "", "needsWhisper" or "transcriptionOff".
    QString unavailable() const;
    bool isRecording() const;
    bool isOn() const;
    bool drafting() const;
    bool speakersProvisional() const;
    bool modelFailed() const;
    double level() const;
    QVariantList lines() const;
    qint64 tail() const;
    // The fraction of the live model's download, or undefined.
    QVariant modelProgress() const;

    Q_INVOKABLE void retryModel();

Q_SIGNALS:
    void changed();

private:
    LiveTranscriptModel& model_;
    std::vector<std::function<void()>> unobserve_;
};

} // namespace vellumo
