#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vellumo {

// How a list of rows went from one value to the next, as the few edits a list view can
// animate: after the rows both values share at the start and at the end, `changed` rows
// from `first` on were replaced in place, then `removed` rows went or `inserted` rows came
// at `first + changed` (never both). An append is an insertion at the end; one row added or
// taken anywhere is one insertion or removal; nothing is ever a reset.
struct RowChanges {
    std::size_t first = 0;
    std::size_t changed = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;

    bool none() const { return changed == 0 && removed == 0 && inserted == 0; }
    bool operator==(const RowChanges&) const = default;
};

template <typename Row>
RowChanges rowChanges(const std::vector<Row>& before, const std::vector<Row>& after)
{
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    const std::size_t oldMiddle = before.size() - head - tail;
    const std::size_t newMiddle = after.size() - head - tail;
    RowChanges changes;
    changes.first = head;
    changes.changed = std::min(oldMiddle, newMiddle);
    if (oldMiddle > newMiddle) changes.removed = oldMiddle - newMiddle;
    if (newMiddle > oldMiddle) changes.inserted = newMiddle - oldMiddle;
    return changes;
}

} // namespace vellumo
