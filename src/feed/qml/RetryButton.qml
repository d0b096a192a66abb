import QtQuick
import Quorvane.Theme as Theme

// The feed's "Retry": the accent button under the full error and, smaller, at the end of the
// one-line error above a list of held jobs.
FeedButton {
    id: control

    property int fontSize: 14
    property int horizontalPadding: 16
    property int verticalPadding: 8

    width: label.implicitWidth + 2 * horizontalPadding
    height: label.implicitHeight + 2 * verticalPadding
    focusRadius: 3
    accessibleName: "Retry"

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: control.hovered ? Theme.Palette.accentHover : Theme.Palette.accent
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: "Retry"
        font: Theme.Font.inter(control.fontSize, Font.Medium)
        color: Theme.Palette.buttonText
    }
}
