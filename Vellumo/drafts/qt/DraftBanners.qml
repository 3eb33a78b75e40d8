import QtQuick
import Vellumo.UI

// The notices over a ready draft: edits made on an earlier draft (bring them back or drop
// them), and a draft written from an older summary (write it again). Takes no room when
// neither applies.
Column {
    id: banners
    property var labels: ({})
    property bool hasOrphanedEdits: false
    property bool isStale: false
    property string rewriteIdentifier: ""
    signal rewrite()
    signal restoreOrphan()
    signal dismissOrphan()

    spacing: 12
    visible: hasOrphanedEdits || isStale

    Banner {
        objectName: "orphanBanner"
        visible: banners.hasOrphanedEdits
        width: banners.width
        tone: "info"
        title: banners.labels.orphanTitle
        Row {
            spacing: 8
            ActionButton {
                objectName: "orphanRestore"
                text: banners.labels.orphanRestore
                variant: "secondary"
                size: "small"
                onClicked: banners.restoreOrphan()
            }
            ActionButton {
                objectName: "orphanDismiss"
                text: banners.labels.orphanDismiss
                variant: "secondary"
                size: "small"
                onClicked: banners.dismissOrphan()
            }
        }
    }
    Banner {
        objectName: "staleBanner"
        visible: banners.isStale
        width: banners.width
        tone: "info"
        title: banners.labels.staleTitle
        ActionButton {
            objectName: banners.rewriteIdentifier
            text: banners.labels.rewrite
            variant: "secondary"
            size: "small"
            onClicked: banners.rewrite()
        }
    }
}
