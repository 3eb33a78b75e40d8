import QtQuick
import Vellumo.UI

// The window's trailing column: 230 points, its edge line next to the content, scrolling
// when its content is taller than the window.
ChromeColumn {
    columnWidth: 230
    contentSide: "leading"
    scrolls: true
}
