import QtQuick
import QtTest
import Vellumo.UI

// The Ask panel's scroll edges over a list: margins that scroll with the content and a top
// band that hides what passes under the bar, with no fade at the bottom.
Rectangle {
    id: root
    width: 300
    height: 200
    color: Theme.colors.bgSurface

    ListView {
        id: list
        anchors.fill: parent
        model: 30
        delegate: Rectangle {
            required property int index
            width: ListView.view.width
            height: 20
            color: index % 2 ? "#d04030" : "#3050d0"
        }
    }
    AskPanelScrollEdges { id: edges; flickable: list; topRoom: 28; bottomRoom: 12 }

    TestCase {
        name: "AskPanelScrollEdges"
        when: windowShown

        function test_marginsAndBand() {
            compare(list.topMargin, 28)
            compare(list.bottomMargin, 12)
            list.positionViewAtBeginning()
            waitForRendering(root)
            const image = grabImage(root)
            // Under the solid band the panel's colour shows; the first row starts below it.
            compare(image.pixel(150, 10), Theme.colors.bgSurface)
            verify(image.pixel(150, 35) !== Theme.colors.bgSurface)
            // Scrolled, rows pass under the band and stay hidden there; the bottom edge is not faded.
            list.contentY = 200
            waitForRendering(root)
            const scrolled = grabImage(root)
            compare(scrolled.pixel(150, 5), Theme.colors.bgSurface)
            verify(scrolled.pixel(150, 198) !== Theme.colors.bgSurface)
            edges.topRoom = 0
            compare(list.topMargin, 0)
        }
    }
}
