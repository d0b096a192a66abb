import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

Rectangle {
    objectName: "loadingView"
    color: Theme.Palette.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            scale: 1.5
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading..."
            color: Theme.Palette.textSecondary
        }
    }
}
