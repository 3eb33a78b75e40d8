/*
 * Moves a suggestion highlight through the rows and decides when the list is visible, holding no
 * state of its own.
 */
#include "content/SuggestField.h"

namespace vellumo::ui {

namespace SuggestHighlight {

std::optional<int> moved(std::optional<int> current, int step, int rowCount)
{
    if (rowCount < 1)
        return std::nullopt;
    // A step of 0 counts as upward here and lands on the last row.
    if (!isRow(current, rowCount))
        return step > 0 ? 0 : rowCount - 1;
    // In 64 bits so that a huge step cannot overflow the sum.
    const long long count = rowCount;
    // A C++ remainder keeps the dividend's sign, so count is added before the second one: from row
    // 0 of 5, step -1 gives -1, then 4.
    return static_cast<int>(((static_cast<long long>(*current) + step) % count + count) % count);
}

bool isRow(std::optional<int> highlighted, int rowCount)
{
    return highlighted && *highlighted >= 0 && *highlighted < rowCount;
}

} // namespace SuggestHighlight

namespace SuggestList {

bool shows(int rowCount, const std::optional<std::string>& pickedText, const std::string& text, bool isFocused,
           bool isPointerOnList)
{
    return rowCount >= 1 && !(pickedText && *pickedText == text) && (isFocused || isPointerOnList);
}

} // namespace SuggestList

} // namespace vellumo::ui
