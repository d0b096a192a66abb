import QtQuick
import Quorvane.Theme as Theme

// The stage of the auto-apply application for a job: a 5 px dot and a label in one colour.
Row {
    id: badge

    property string label
    property color badgeColor: Theme.Palette.accent

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: "Auto-apply: " + label

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 5
        height: 5
        radius: 2.5
        color: badge.badgeColor
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: badge.label
        textFormat: Text.PlainText
        font: Theme.Font.dmMono(8, Font.Medium)
        color: badge.badgeColor
    }
}
