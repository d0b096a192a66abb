import QtQuick
import Quorvane.Theme as Theme

// The keyboard focus outline a control of the tab draws around itself while it has the focus.
Rectangle {
    property real cornerRadius: 4
    anchors.fill: parent
    anchors.margins: -2
    visible: parent.activeFocus
    color: "transparent"
    radius: cornerRadius + 2
    border.color: Theme.Palette.accent
    border.width: 1.5
}
