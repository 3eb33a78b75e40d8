/*
 * Lays out its visible children in a single pass, run from updatePolish before the next frame.
 * Whatever can alter the result (spacing, a child added or removed, a child's implicit size or
 * visibility, the stack's own size) only calls polish(), so several changes in a row cost one
 * layout. ReversedStack does the arithmetic.
 */
#include "qml/ReversedHStack.h"

#include "content/ReversedStack.h"

namespace vellumo::ui {

ReversedHStack::ReversedHStack(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void ReversedHStack::setSpacing(double spacing)
{
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    polish();
    Q_EMIT spacingChanged();
}

void ReversedHStack::watch(QQuickItem* child)
{
    // These three signals cover what updatePolish reads from a child. The unique connections keep
    // a child that is watched twice from being connected twice.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void ReversedHStack::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A child that moves to another parent would otherwise go on asking this stack for
        // layouts.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void ReversedHStack::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void ReversedHStack::componentComplete()
{
    QQuickItem::componentComplete();
    polish();
}

void ReversedHStack::updatePolish()
{
    // A hidden child takes no place, as if it were not declared.
    std::vector<QQuickItem*> shown;
    // Filled in step with `shown`: with the second of three children hidden, both lists hold two
    // entries and index 1 is the third child in each.
    std::vector<ReversedStack::Size> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible())
            continue;
        shown.push_back(child);
        sizes.push_back({child->implicitWidth(), child->implicitHeight()});
    }
    const ReversedStack::Size total = ReversedStack::size(sizes, spacing_);
    // Comes before width() and height() are read below: without an explicit size, the stack takes
    // its new implicit size at once.
    setImplicitSize(total.width, total.height);
    const auto origins = ReversedStack::place({0, 0, width(), height()}, sizes, spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setPosition({origins[i].x, origins[i].y});
        shown[i]->setSize({sizes[i].width, sizes[i].height});
    }
}

} // namespace vellumo::ui
