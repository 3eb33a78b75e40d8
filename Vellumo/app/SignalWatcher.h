#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace vellumo {

// Turns SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl-C) into a signal on the main
// thread, so they end the process through the normal shutdown instead of killing it
// mid-recording.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vellumo
