import QtQuick
import Quorvane.Theme as Theme

// A plain button that draws only what it is given: the whole rectangle is clickable, it takes
// the keyboard with Tab, acts on Return, Enter and Space, and shows a focus ring. Its mouse
// area sits over what lies beneath, so a click on it never reaches the card under it.
Item {
    id: control

    default property alias content: body.data
    property string accessibleName
    property string accessibleDescription
    property real focusRadius: 4
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed

    signal clicked()

    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.6

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: accessibleDescription
    Accessible.focusable: true
    Accessible.onPressAction: if (control.enabled) control.clicked()

    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onSpacePressed: (event) => { control.clicked(); event.accepted = true }

    Item {
        id: body
        anchors.fill: parent
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.clicked()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        visible: control.activeFocus
        color: "transparent"
        radius: control.focusRadius + 2
        border.color: Theme.Palette.accent
        border.width: 1.5
    }
}
