import QtQuick
import Vellumo.UI

// The window's leading column: 220 points, its edge line next to the content, never
// scrolling.
ChromeColumn {
    columnWidth: 220
    contentSide: "trailing"
    scrolls: false
}
