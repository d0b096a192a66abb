import QtQuick
import Quorvane.Theme as Theme

// One application: logo (or the company's initial), "title | company", salary or
// "Auto-applied", the status capsule and the short date. Roles come from the list model.
Rectangle {
    id: root
    property bool isHovered: false
    signal open()

    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: model.titleLine
    Accessible.onPressAction: root.open()
    Keys.onReturnPressed: root.open()
    Keys.onSpacePressed: root.open()

    height: Math.max(40, textColumn.implicitHeight) + 20
    property real hoverAmount: isHovered ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    color: Tint.mix(Qt.rgba(232 / 255, 244 / 255, 237 / 255, 0), "#e8f4ed", hoverAmount)

    Row {
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        LogoTile {
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            url: model.logoUrl
            initial: model.logoInitial
        }

        Column {
            id: textColumn
            width: parent.width - 54
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                text: model.titleLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.Font.inter(14, Font.Medium)
                color: "#1d161d"
            }
            Item {
                width: parent.width
                height: 22
                Text {
                    anchors.left: parent.left
                    anchors.right: trailing.left
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.detailText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.Font.inter(12, Font.Normal)
                    color: "#a89ea8"
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    StatusPill {
                        anchors.verticalCenter: parent.verticalCenter
                        label: model.statusLabel
                        foreground: model.statusForeground
                        background: model.statusBackground
                    }
                    Rectangle {
                        height: 22
                        width: dateText.implicitWidth + 16
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: "#d1d6d3"
                        Text {
                            id: dateText
                            objectName: "tovrakRowDate"
                            anchors.centerIn: parent
                            text: model.relativeDate
                            font: Theme.Font.dmMono(10, Font.Normal)
                            color: "#a89ea8"
                        }
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: root.isHovered = containsMouse
        onClicked: root.open()
    }

    FocusFrame { cornerRadius: 0; anchors.margins: 1 }
}
