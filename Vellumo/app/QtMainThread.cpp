#include "app/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vellumo {

void QtMainThread::post(std::function<void()> work)
{
    // A worker that finishes while the program quits has no loop to hand its result to.
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace vellumo
