#pragma once

#include <optional>
#include <string>

// The keyboard and visibility rules of the suggestion field.
namespace vellumo::ui {

namespace SuggestHighlight {
// The highlight after an arrow step: wraps at both ends; from no highlight (or a stale
// one outside the rows) a step down lands on the first row and a step up on the last.
std::optional<int> moved(std::optional<int> current, int step, int rowCount);
// Whether the highlight names one of the rows.
bool isRow(std::optional<int> highlighted, int rowCount);
} // namespace SuggestHighlight

namespace SuggestList {
// The list shows with rows, unless the text is still exactly the last accepted one, and
// while the field has focus or the pointer rests on the list.
bool shows(int rowCount, const std::optional<std::string>& pickedText, const std::string& text, bool isFocused,
           bool isPointerOnList);
} // namespace SuggestList

} // namespace vellumo::ui
