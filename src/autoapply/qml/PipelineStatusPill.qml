import QtQuick
import Quorvane.Theme as Theme

// One stage with its count; selected: green outline on the light green tint.
Rectangle {
    id: root
    property string title
    property color swatch
    property string countText
    property bool isSelected: false
    property bool hovered: false
    signal tapped()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + countText
    Accessible.checkable: true
    Accessible.checked: isSelected
    Accessible.onPressAction: root.tapped()
    Keys.onReturnPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()

    height: row.implicitHeight + 8
    radius: 3
    // Only the hover fades (0.12 s); selection shows at once.
    property real hoverAmount: hovered ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    color: isSelected ? "#e8f4ed"
                      : Tint.mix("#ffffff", Qt.rgba(232 / 255, 244 / 255, 237 / 255, 0.5), hoverAmount)
    border.width: 1
    border.color: isSelected ? "#2f8d6a"
                             : Tint.mix(Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0.5), "#d1d6d3", hoverAmount)

    Row {
        id: row
        x: 6
        width: parent.width - 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Rectangle {
            width: 8
            height: 8
            color: root.swatch
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: Math.max(0, row.width - 8 - count.implicitWidth - 2 * row.spacing - 2)
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.Font.inter(10, Font.Normal)
            color: "#574e57"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: count
            width: implicitWidth + 2
            horizontalAlignment: Text.AlignRight
            text: root.countText
            font: Theme.Font.dmMono(11, Font.Medium)
            color: "#1d161d"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: root.hovered = containsMouse
        onClicked: root.tapped()
    }

    FocusFrame { cornerRadius: root.radius }
}
