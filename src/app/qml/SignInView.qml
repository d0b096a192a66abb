import QtQuick
import Quorvane.Theme as Theme

// The sign-in screen: the lock-up and the session's error text, if any.
Rectangle {
    objectName: "signInView"
    color: Theme.Palette.background

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/quorvane/images/QuorvaneLockup.svg"
            Accessible.name: "Quorvane"
        }
        Text {
            objectName: "signInError"
            width: parent.width
            visible: text.length > 0
            text: authService.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.Palette.error
            font: Theme.Font.inter(12, Font.Normal)
        }
    }
}
