import QtQuick
import Quorvane.Theme as Theme

// A push button of the update windows: the dark filled one is the window's main answer, the
// outlined ones the others.
Rectangle {
    id: button

    property string text
    property bool primary: false
    readonly property bool hovered: hover.hovered

    signal clicked()

    implicitWidth: Math.max(88, label.implicitWidth + 24)
    implicitHeight: label.implicitHeight + 14
    radius: 4
    opacity: enabled ? 1 : 0.5
    color: primary ? (hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground)
                   : (hovered ? Theme.Palette.hoverBackground : Theme.Palette.surface)
    border.color: primary ? "transparent" : Theme.Palette.border
    border.width: primary ? 0 : 1

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        font: Theme.Font.inter(13, Font.Medium)
        color: button.primary ? Theme.Palette.buttonText : Theme.Palette.textPrimary
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: button.clicked()
    }
}
