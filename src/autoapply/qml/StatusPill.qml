import QtQuick
import Quorvane.Theme as Theme

// The capsule of an application's state: a dot and the label in the foreground colour on the
// background colour (both chosen by the model).
Rectangle {
    id: root
    property string label
    property color foreground
    property color background: "#ffffff"

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 6
    radius: 2
    color: background

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Rectangle {
            width: 5
            height: 5
            radius: 2.5
            color: root.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.label
            textFormat: Text.PlainText
            font: Theme.Font.dmMono(9, Font.DemiBold)
            color: root.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
