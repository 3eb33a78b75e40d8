#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItemGrabResult>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

namespace vellumo::ui {

// What lies behind a modal surface, while the surface is open: a still picture of it in
// its place, and the items themselves made invisible, so that neither the keyboard nor the
// accessibility bus reaches them (an item stays on the bus while it is visible, however it
// is covered). When the curtain goes, the items come back and the keyboard focus returns to
// the item that held it when the curtain came.
//
// The items are `behind`, or when none is given every item of the window's content but the
// popup layer and the one holding the curtain. The curtain paints in window coordinates:
// give it the window's whole area (the popup layer's, for a curtain inside a popup).
//
// Curtains may overlap: a sheet opened from a popover's row can come down before the
// popover's curtain goes. The later curtain then shows the earlier one's picture of the items
// it already hides, and an item comes back only when no curtain of the window holds it.
//
// The opener is the control behind the curtain that last held the keyboard before it came
// (the surface usually takes the keyboard first). Focus on `surface`, the modal surface the
// curtain belongs to, never counts. When no control behind held it since the curtain was
// made, the opener is that of the window's curtain still down, else the one the window's
// last curtain gave the keyboard back to: a sheet opened from a popover's row goes back to
// the popover's opener.
class ModalCurtain : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQuickItem* behind READ behind WRITE setBehind NOTIFY behindChanged)
    Q_PROPERTY(bool covering READ covering NOTIFY coveringChanged)
    Q_PROPERTY(QQuickItem* opener READ opener NOTIFY openerChanged)
    Q_PROPERTY(QQuickItem* surface READ surface WRITE setSurface NOTIFY surfaceChanged)
public:
    explicit ModalCurtain(QQuickItem* parent = nullptr);
    ~ModalCurtain() override;

    bool active() const { return active_; }
    void setActive(bool active);
    QQuickItem* behind() const { return behind_; }
    void setBehind(QQuickItem* item);
    bool covering() const { return covering_; }
    QQuickItem* opener() const { return opener_; }
    QQuickItem* surface() const { return surface_; }
    void setSurface(QQuickItem* item);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void activeChanged();
    void behindChanged();
    void coveringChanged();
    void openerChanged();
    void surfaceChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    struct Still {
        QPointer<QQuickItem> item;
        QImage image;
        QRectF scene;
    };
    QList<QQuickItem*> targets() const;
    bool behindTheCurtain(const QQuickItem* item) const;
    // The other curtain that hides the item, or none.
    ModalCurtain* holderBesides(const QQuickItem* item) const;
    void focusMoved();
    void cover();
    void uncover();
    void hide(QQuickItem* item);
    void setCovering(bool covering);

    bool active_ = false;
    bool covering_ = false;
    bool completed_ = false;
    int generation_ = 0;
    int pending_ = 0;
    QPointer<QQuickItem> behind_;
    QPointer<QQuickItem> opener_;
    QPointer<QQuickItem> surface_;
    // The last item behind the curtain that held the keyboard: the modal surface may take
    // the focus before the curtain comes down.
    QPointer<QQuickItem> lastFocus_;
    bool lastFocusRing_ = false;
    // Whether the opener showed its focus ring when the curtain came down.
    bool openerRing_ = false;
    QMetaObject::Connection watching_;
    QList<QPointer<QQuickItem>> hidden_;
    QList<QSharedPointer<QQuickItemGrabResult>> grabs_;
    QList<Still> stills_;
};

} // namespace vellumo::ui
