/*
 * Checks how two values of a list are reduced to one run of edits: rows changed in place, followed
 * by rows removed or inserted at the same spot. Each table row gives a before, an after and the
 * expected run. The run is compared field by field and also replayed on the old rows, so a wrong
 * expectation in the table would show as well.
 */
#include "common/RowChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumo {
namespace {

using Rows = std::vector<std::string>;

// Applies the edits the way a list model does, to show they turn `before` into `after`.
Rows applied(Rows rows, const RowChanges& changes, const Rows& after)
{
    // Changed rows have the same index in both lists, because the rows before the run are equal in
    // number.
    for (std::size_t row = changes.first; row < changes.first + changes.changed; ++row) rows[row] = after[row];
    // Removal and insertion both start just after the changed rows. For {"a", "draft"} to {"a",
    // "final", "draft 2"} the run is {1, 1, 0, 1}: row 1 becomes "final", at is 2, and "draft 2"
    // goes in there.
    const auto at = static_cast<std::ptrdiff_t>(changes.first + changes.changed);
    rows.erase(rows.begin() + at, rows.begin() + at + static_cast<std::ptrdiff_t>(changes.removed));
    rows.insert(rows.begin() + at, after.begin() + at, after.begin() + at + static_cast<std::ptrdiff_t>(changes.inserted));
    return rows;
}

TEST(RowChanges, NamesTheFewestEditsBetweenTwoValuesOfAList)
{
    struct Case {
        const char* what;
        Rows before;
        Rows after;
        RowChanges expected; // first, changed, removed, inserted
    };
    // With nothing to edit, first is the row count, as in {2, 0, 0, 0}. Repeated rows are matched
    // from the front, so a third "a" counts as added at 2, not at 0.
    const std::vector<Case> cases = {
        {"the same rows", {"a", "b"}, {"a", "b"}, {2, 0, 0, 0}},
        {"both empty", {}, {}, {0, 0, 0, 0}},
        {"an append", {"a", "b"}, {"a", "b", "c"}, {2, 0, 0, 1}},
        {"the first rows", {}, {"a", "b"}, {0, 0, 0, 2}},
        {"all rows gone", {"a", "b"}, {}, {0, 0, 2, 0}},
        {"the last row gone", {"a", "b", "c"}, {"a", "b"}, {2, 0, 1, 0}},
        {"a row put in the middle", {"a", "c"}, {"a", "b", "c"}, {1, 0, 0, 1}},
        {"a row taken from the middle", {"a", "b", "c"}, {"a", "c"}, {1, 0, 1, 0}},
        {"a row put first", {"b", "c"}, {"a", "b", "c"}, {0, 0, 0, 1}},
        {"one row edited", {"a", "b", "c"}, {"a", "B", "c"}, {1, 1, 0, 0}},
        {"a draft made final and a new draft", {"a", "draft"}, {"a", "final", "draft 2"}, {1, 1, 0, 1}},
        {"two drafts replaced by one final line", {"a", "d1", "d2"}, {"a", "final"}, {1, 1, 1, 0}},
        {"a repeated row appended", {"a", "a"}, {"a", "a", "a"}, {2, 0, 0, 1}},
        {"a repeated row removed", {"a", "a", "a"}, {"a", "a"}, {2, 0, 1, 0}},
        {"every row different", {"a", "b"}, {"x", "y", "z"}, {0, 2, 0, 1}},
    };
    for (const auto& c : cases) {
        const RowChanges changes = rowChanges(c.before, c.after);
        EXPECT_EQ(changes, c.expected) << c.what << ": first " << changes.first << ", changed " << changes.changed
                                       << ", removed " << changes.removed << ", inserted " << changes.inserted;
        // Rows that could be both removed and inserted must be reported as changed, so at most one
        // of the two counts is above zero.
        EXPECT_FALSE(changes.removed > 0 && changes.inserted > 0) << c.what;
        EXPECT_EQ(applied(c.before, changes, c.after), c.after) << c.what;
    }
}

} // namespace
} // namespace vellumo
