import QtQuick
import Vellumo.UI

// The opaque band behind a pinned section title, so rows scrolling under it never show
// through.
Rectangle {
    color: Theme.colors.bgSurface
}
