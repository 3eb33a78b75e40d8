import QtQuick
import Vellumo.UI

// A heading of the panel's lists: eyebrow type in textTertiary.
Text {
    leftPadding: 12
    rightPadding: 12
    topPadding: 12
    bottomPadding: 4
    font: Theme.font("eyebrow")
    color: Theme.colors.textTertiary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
