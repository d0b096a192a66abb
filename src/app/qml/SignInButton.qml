import QtQuick
import Quorvane.Theme as Theme

// The frame of the sign-in screen's wide buttons: the whole rounded box is the clickable area,
// its label a centred row with 10 above and below. No chrome of the platform's own.
Rectangle {
    id: button

    default property alias label: row.data
    property string accessibleName
    property color outline: "transparent"
    property real outlineWidth: 0
    readonly property bool hovered: hover.hovered

    signal clicked()

    implicitHeight: row.implicitHeight + 20
    radius: 4
    border.color: outline
    border.width: outlineWidth

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (enabled) clicked()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: button.clicked()
    }
}
