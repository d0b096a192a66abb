import QtQuick
import Quorvane.Theme as Theme

// The header strip's switch: "PAUSE" on white while active, "TURN ON" on near-black while
// paused; a spinner replaces the icon while the request waits, and presses are ignored then.
Rectangle {
    id: root
    objectName: "tovrakSwitch"
    property bool isActive: false
    property bool isToggling: false
    property bool hovered: false
    signal pressed()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: isActive ? qsTr("Pause Tovrak") : qsTr("Turn Tovrak on")
    Accessible.onPressAction: if (!root.isToggling) root.pressed()
    Keys.onReturnPressed: if (!root.isToggling) root.pressed()
    Keys.onSpacePressed: if (!root.isToggling) root.pressed()

    readonly property color foreground: isActive ? "#1d161d" : "#ffffff"
    height: 24
    width: content.implicitWidth + 18
    radius: 4
    // Only the hover fades (0.15 s); a change of state shows at once.
    property real hoverAmount: hovered ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    color: isActive ? Tint.mix("#ffffff", "#e8f4ed", hoverAmount)
                    : Tint.mix("#2a232a", "#2f6b43", hoverAmount)
    border.width: isActive ? 1 : 0
    border.color: "#d1d6d3"

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Item {
            width: 9
            height: 9
            anchors.verticalCenter: parent.verticalCenter
            Spinner {
                anchors.fill: parent
                visible: root.isToggling
                color: root.foreground
            }
            Row { // pause.fill
                visible: !root.isToggling && root.isActive
                anchors.centerIn: parent
                spacing: 2
                Rectangle { width: 2.5; height: 8; radius: 0.5; color: root.foreground }
                Rectangle { width: 2.5; height: 8; radius: 0.5; color: root.foreground }
            }
            Canvas { // bolt.fill
                id: bolt
                visible: !root.isToggling && !root.isActive
                anchors.fill: parent
                property color fill: root.foreground
                onFillChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = fill
                    ctx.beginPath()
                    ctx.moveTo(width * 0.62, 0)
                    ctx.lineTo(width * 0.12, height * 0.58)
                    ctx.lineTo(width * 0.46, height * 0.58)
                    ctx.lineTo(width * 0.36, height)
                    ctx.lineTo(width * 0.88, height * 0.40)
                    ctx.lineTo(width * 0.54, height * 0.40)
                    ctx.closePath()
                    ctx.fill()
                }
            }
        }
        Text {
            text: root.isActive ? qsTr("PAUSE") : qsTr("TURN ON")
            font: root.spaced(Theme.Font.dmMono(9, Font.DemiBold), 0.4)
            color: root.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onContainsMouseChanged: root.hovered = containsMouse
        onClicked: if (!root.isToggling) root.pressed()
    }

    FocusFrame { cornerRadius: root.radius }
}
