#include "app/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vellumo {

void QtMainThread::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace vellumo
