import QtQuick
import Vellumo.UI

// One pane of the settings page: its ruled heading, then its rows with no space between.
Column {
    id: pane
    property string heading: ""
    property string identifier: ""
    default property alias rows: rowColumn.data

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: heading

    SectionTitle {
        width: pane.width
        title: pane.heading
        look: "ruled"
    }
    Column {
        id: rowColumn
        objectName: pane.identifier
        width: pane.width
        spacing: 0
    }
}
