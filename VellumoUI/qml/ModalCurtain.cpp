#include "qml/ModalCurtain.h"

#include <QPainter>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace vellumo::ui {

namespace {
// The window's record of the control its last curtain gave the keyboard back to.
constexpr const char* lastOpenerKey = "vellumoLastOpener";

QQuickItem* remembered(const QQuickWindow* window)
{
    return qobject_cast<QQuickItem*>(window->property(lastOpenerKey).value<QObject*>());
}

// Kept on the window for the next curtain, and forgotten when the control goes.
void remember(QQuickWindow* window, QQuickItem* opener)
{
    if (remembered(window) == opener)
        return;
    window->setProperty(lastOpenerKey, QVariant::fromValue(static_cast<QObject*>(opener)));
    QObject::connect(opener, &QObject::destroyed, window, [window](QObject* gone) {
        if (window->property(lastOpenerKey).value<QObject*>() == gone)
            window->setProperty(lastOpenerKey, QVariant());
    });
}

bool inPopupLayer(const QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickOverlay"))
            return true;
    return false;
}

// Every curtain that is down, oldest first: the ones of a window may overlap.
// Whether the item shows the focus ring: a control reached by the keyboard does, one clicked
// does not.
bool showsRing(const QQuickItem* item)
{
    return item && item->property("visualFocus").toBool();
}

QList<ModalCurtain*>& curtainsDown()
{
    static QList<ModalCurtain*> curtains;
    return curtains;
}
} // namespace

ModalCurtain::ModalCurtain(QQuickItem* parent) : QQuickPaintedItem(parent) {}

ModalCurtain::~ModalCurtain()
{
    if (active_)
        uncover();
    curtainsDown().removeAll(this);
}

ModalCurtain* ModalCurtain::holderBesides(const QQuickItem* item) const
{
    for (ModalCurtain* other : std::as_const(curtainsDown())) {
        if (other == this)
            continue;
        for (const QPointer<QQuickItem>& hidden : std::as_const(other->hidden_))
            if (hidden == item)
                return other;
    }
    return nullptr;
}

void ModalCurtain::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    Q_EMIT activeChanged();
    if (active_)
        cover();
    else
        uncover();
}

void ModalCurtain::setBehind(QQuickItem* item)
{
    if (item == behind_)
        return;
    behind_ = item;
    Q_EMIT behindChanged();
}

void ModalCurtain::setSurface(QQuickItem* item)
{
    if (item == surface_)
        return;
    surface_ = item;
    Q_EMIT surfaceChanged();
}

void ModalCurtain::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    completed_ = true;
    if (active_)
        cover();
}

void ModalCurtain::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(watching_);
        if (value.window) {
            watching_ = connect(value.window, &QQuickWindow::activeFocusItemChanged, this, &ModalCurtain::focusMoved);
            focusMoved();
        }
        if (value.window && active_ && !covering_ && pending_ == 0)
            cover();
    }
    // Moved into the popup layer as it is made: what held the keyboard is behind it now.
    if (change == ItemParentHasChanged)
        focusMoved();
}

bool ModalCurtain::behindTheCurtain(const QQuickItem* item) const
{
    if (!item || (surface_ && (surface_ == item || surface_->isAncestorOf(item))))
        return false;
    for (const QQuickItem* target : targets())
        if (target == item || target->isAncestorOf(item))
            return true;
    return false;
}

void ModalCurtain::focusMoved()
{
    if (covering_ || pending_ > 0 || !window())
        return;
    QQuickItem* item = window()->activeFocusItem();
    if (behindTheCurtain(item)) {
        lastFocus_ = item;
        lastFocusRing_ = showsRing(item);
    }
}

QList<QQuickItem*> ModalCurtain::targets() const
{
    if (behind_)
        return {behind_.data()};
    QList<QQuickItem*> items;
    if (!window())
        return items;
    for (QQuickItem* child : window()->contentItem()->childItems()) {
        // The popup layer holds the modal surfaces themselves. An item another curtain hides
        // is behind this one too.
        if (child->inherits("QQuickOverlay") || child == this || child->isAncestorOf(this)
            || (!child->isVisible() && !holderBesides(child)))
            continue;
        items.push_back(child);
    }
    return items;
}

void ModalCurtain::cover()
{
    if (!completed_ || !window() || covering_ || pending_ > 0)
        return;
    QQuickItem* focused = window()->activeFocusItem();
    if (behindTheCurtain(focused)) {
        opener_ = focused;
        openerRing_ = showsRing(focused);
    } else {
        opener_ = lastFocus_.data();
        openerRing_ = lastFocusRing_;
    }
    for (auto down = curtainsDown().crbegin(); !opener_ && down != curtainsDown().crend(); ++down)
        if (*down != this && (*down)->window() == window()) {
            opener_ = (*down)->opener_;
            openerRing_ = (*down)->openerRing_;
        }
    if (!opener_) {
        opener_ = remembered(window());
        openerRing_ = false;
    }
    Q_EMIT openerChanged();
    curtainsDown().removeAll(this);
    curtainsDown().push_back(this);
    const int generation = ++generation_;
    for (QQuickItem* item : targets()) {
        // Already out of sight behind another curtain: its picture is that curtain's.
        if (ModalCurtain* holder = holderBesides(item)) {
            for (const Still& still : std::as_const(holder->stills_))
                if (still.item == item)
                    stills_.push_back(still);
            hidden_.push_back(item);
            continue;
        }
        QSharedPointer<QQuickItemGrabResult> grab;
        if (item->width() > 0 && item->height() > 0)
            grab = item->grabToImage();
        if (!grab) {
            hide(item);
            continue;
        }
        ++pending_;
        grabs_.push_back(grab);
        QPointer<QQuickItem> target(item);
        QQuickItemGrabResult* result = grab.data();
        connect(result, &QQuickItemGrabResult::ready, this, [this, generation, target, result] {
            if (generation != generation_)
                return;
            if (target) {
                stills_.push_back({target, result->image(), QRectF(target->mapToScene(QPointF(0, 0)), target->size())});
                hide(target);
            }
            if (--pending_ == 0) {
                grabs_.clear();
                setCovering(true);
                update();
            }
        });
    }
    if (pending_ == 0) {
        setCovering(true);
        update();
    }
}

void ModalCurtain::hide(QQuickItem* item)
{
    if (item->isVisible())
        item->setVisible(false);
    else if (!holderBesides(item))
        return; // out of sight for reasons of its own
    if (!hidden_.contains(item))
        hidden_.push_back(item);
}

void ModalCurtain::uncover()
{
    ++generation_;
    pending_ = 0;
    grabs_.clear();
    curtainsDown().removeAll(this);
    const QList<QPointer<QQuickItem>> hidden = std::exchange(hidden_, {});
    // What another curtain still holds stays out of sight until that one goes.
    for (const QPointer<QQuickItem>& item : hidden)
        if (item && !holderBesides(item))
            item->setVisible(true);
    stills_.clear();
    setCovering(false);
    update();
    // The keyboard goes back to where it was once the items are back (a moment later: the
    // surface that held it may be going away right now).
    QPointer<QQuickItem> opener = opener_;
    opener_ = nullptr;
    // The opener gets its ring back when it had it: the keyboard user sees where they are.
    const Qt::FocusReason reason = openerRing_ ? Qt::TabFocusReason : Qt::OtherFocusReason;
    if (opener) {
        if (window())
            remember(window(), opener.data());
        QTimer::singleShot(0, opener.data(), [opener, reason] {
            if (!opener || !opener->window() || !opener->isVisible() || !opener->isEnabled())
                return;
            // A surface that opened meanwhile (a sheet chosen from a popover's row) keeps it;
            // the closed surface's own controls do not.
            QQuickItem* now = opener->window()->activeFocusItem();
            if (now && now->isVisible() && inPopupLayer(now))
                return;
            if (opener->property("focusReason").isValid())
                opener->setProperty("focusReason", int(reason));
            opener->forceActiveFocus(reason);
        });
    }
}

void ModalCurtain::setCovering(bool covering)
{
    if (covering == covering_)
        return;
    covering_ = covering;
    Q_EMIT coveringChanged();
}

void ModalCurtain::paint(QPainter* painter)
{
    for (const Still& still : std::as_const(stills_))
        painter->drawImage(QRectF(mapFromScene(still.scene.topLeft()), still.scene.size()), still.image);
}

} // namespace vellumo::ui
