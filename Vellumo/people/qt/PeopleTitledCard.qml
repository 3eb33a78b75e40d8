import QtQuick
import Vellumo.UI

// A titled section of the People views: a small heading, an optional trailing text, and its
// content on a surface card.
Item {
    id: card
    property string title: ""
    property string trailing: ""
    default property alias content: holder.data

    implicitHeight: heading.height + 8 + surface.height

    Item {
        id: heading
        width: card.width
        height: Math.max(titleText.implicitHeight, trailingText.implicitHeight)
        Text {
            id: titleText
            text: card.title
            font: Theme.font("eyebrow")
            color: Theme.colors.textTertiary
            elide: Text.ElideRight
            width: parent.width - trailingText.implicitWidth - 12
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: trailingText
            anchors.right: parent.right
            text: card.trailing
            font: Theme.font("footnote")
            color: Theme.colors.textTertiary
        }
    }
    Card {
        id: surface
        y: heading.height + 8
        width: card.width
        height: holder.childrenRect.height + 2 * padding
        tone: "surface"
        shadow: "tile"
        padding: 16
        Item {
            id: holder
            width: surface.width - 2 * surface.padding
            height: childrenRect.height
        }
    }
}
