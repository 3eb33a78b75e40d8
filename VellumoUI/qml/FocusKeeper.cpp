#include "qml/FocusKeeper.h"

#include <QQuickWindow>
#include <QTimer>
#include <QDebug>

namespace vellumo::ui {

FocusKeeper::FocusKeeper(QQuickItem* parent) : QQuickItem(parent) {}

void FocusKeeper::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watch(value.window);
}

void FocusKeeper::watch(QQuickWindow* window)
{
    if (window == window_)
        return;
    disconnect(watching_);
    window_ = window;
    held_ = nullptr;
    containers_.clear();
    if (window)
        watching_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
}

bool FocusKeeper::isControl(const QQuickItem* item)
{
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

void FocusKeeper::focusMoved()
{
    QQuickItem* now = window_ ? window_->activeFocusItem() : nullptr;
    qDebug() << "KEEPER moved to" << now << isControl(now) << held_.data();
    if (isControl(now)) {
        held_ = now;
        containers_.clear();
        for (QQuickItem* up = now->parentItem(); up; up = up->parentItem())
            containers_.push_back(up);
        return;
    }
    if (!held_.isNull() && isControl(held_))
        return; // the control is still there: the focus left it on purpose (a click elsewhere)
    if (held_.isNull() && containers_.isEmpty())
        return;
    // Looked at once the action that removed the control has finished.
    QTimer::singleShot(0, this, &FocusKeeper::recover);
}

void FocusKeeper::recover()
{
    if (!window_)
        return;
    if (isControl(window_->activeFocusItem()))
        return;
    if (!held_.isNull() && isControl(held_))
        return;
    qDebug() << "KEEPER recover" << held_.data() << containers_.size() << successor(held_, containers_);
    if (QQuickItem* next = successor(held_, containers_))
        next->forceActiveFocus(Qt::TabFocusReason);
}

QQuickItem* FocusKeeper::successor(QQuickItem* lost, const QList<QPointer<QQuickItem>>& containers)
{
    // Still in the tree but hidden or disabled: the next control after it, when that one
    // lies in the same container as before.
    if (lost && lost->window()) {
        QQuickItem* next = lost->nextItemInFocusChain(true);
        for (const auto& container : containers) {
            if (!container || !container->isVisible())
                continue;
            if (next && next != lost && isControl(next) && container->isAncestorOf(next))
                return next;
            break;
        }
    }
    // Gone: the first control of the nearest container that is still shown.
    for (const auto& container : containers) {
        if (!container || !container->isVisible() || !container->window())
            continue;
        QQuickItem* next = container->nextItemInFocusChain(true);
        if (next && isControl(next) && container->isAncestorOf(next))
            return next;
    }
    return nullptr;
}

} // namespace vellumo::ui
