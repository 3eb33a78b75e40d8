#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vellumo {

// One model download row, as the settings' model panes and the introduction's last screen
// bind it: the design system's file row with its name, icon, file state and error, the pace
// and Pause while it runs, what arrived and Resume once paused. Each property is a role of the
// row list that carries it.
struct ModelDownloadItem {
    Q_GADGET
    Q_PROPERTY(QString rowId MEMBER rowId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString iconName MEMBER iconName)
    Q_PROPERTY(QVariantMap fileState MEMBER fileState)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QVariant blockedReason MEMBER blockedReason)
    Q_PROPERTY(QString paceText MEMBER paceText)
    Q_PROPERTY(QString pausedText MEMBER pausedText)
    Q_PROPERTY(bool canPause MEMBER canPause)
    Q_PROPERTY(bool isPaused MEMBER isPaused)
public:
    QString rowId;
    QString name;
    QString iconName;
    QVariantMap fileState;  // see fileStateOf
    QString error;
    QVariant blockedReason; // why the download cannot start yet (a text), or undefined
    QString paceText;       // speed and time left while downloading
    QString pausedText;     // what arrived, once paused
    bool canPause = false;
    bool isPaused = false;
    bool operator==(const ModelDownloadItem&) const = default;

    // The file state as the design system's file row reads it: its kind's name
    // ("notDownloaded", "downloading", "incomplete", "ready", "checking"), the share
    // downloaded, the size shown, and a detail line only when there is one.
    static QVariantMap fileStateOf(const char* kind, double fraction, const QString& size,
                                   const std::optional<QString>& detail = std::nullopt);
};

} // namespace vellumo
