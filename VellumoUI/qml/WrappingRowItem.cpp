/*
 * Lays out visible children in wrapping rows and reports the resulting size as its implicit size.
 * Changes to spacing, width or children call polish(), and Qt then runs updatePolish() before the
 * next frame, so several changes share one layout pass.
 */
#include "WrappingRowItem.h"

#include "chrome/WrappingRowLines.h"

namespace vellumo::ui {

WrappingRowItem::WrappingRowItem(QQuickItem* parent) : QQuickItem(parent) {}

void WrappingRowItem::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(spacing_, spacing)) return;
    spacing_ = spacing;
    polish();
    Q_EMIT spacingChanged();
}

// Implicit sizes are watched rather than actual ones, because updatePolish() sets the actual size
// itself.
void WrappingRowItem::watch(QQuickItem* child)
{
    // A child that changes its ideal size or shows or hides moves every child after it.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void WrappingRowItem::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange && data.item) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange && data.item) {
        // Drops every connection from the child to this item, so a child that has left no longer
        // triggers layouts.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void WrappingRowItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height is a result of wrapping, so a change in height alone needs no new layout.
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void WrappingRowItem::updatePolish()
{
    std::vector<QQuickItem*> children;
    std::vector<WrapItemSize> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        children.push_back(child);
        sizes.push_back({child->implicitWidth(), child->implicitHeight()});
    }
    // Without an explicit width there is no limit to pass on, and the width found becomes the
    // implicit width.
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const WrapItemSize size = WrappingRow::sizeThatFits(sizes, spacing_, proposed);
    if (!widthValid()) setImplicitWidth(size.width);
    setImplicitHeight(size.height);
    const auto placements = WrappingRow::place(sizes, spacing_, widthValid() ? width() : size.width);
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Placements are matched by index to the visible children collected above, so both lists
        // must keep the same order.
        children[i]->setPosition({placements[i].x, placements[i].y});
        children[i]->setSize({sizes[i].width, sizes[i].height});
    }
}

} // namespace vellumo::ui
