import QtQuick
import Quorvane.Theme as Theme

// The loading screen while the session is restored: the app's spinner (a 24 indicator at 1.5
// times its size, drawn at 36 so that it stays sharp) and "Loading..." 12 below it.
Rectangle {
    objectName: "loadingView"
    color: Theme.Palette.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        AppSpinner {
            objectName: "loadingIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            lineWidth: 3.5
            color: Theme.Palette.accent
            trackColor: Qt.rgba(Theme.Palette.fillSubtle.r, Theme.Palette.fillSubtle.g,
                                Theme.Palette.fillSubtle.b, 0.5)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading..."
            color: Theme.Palette.textSecondary
        }
    }
}
