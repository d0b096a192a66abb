import QtQuick
import Quorvane.Theme as Theme

// "You're up to date": the answer of a check the user started when no newer version exists.
// `updates` is the update checker (UpdateBackend).
Rectangle {
    id: root
    objectName: "updateUpToDateView"
    color: Theme.Palette.background
    implicitWidth: 440
    implicitHeight: content.implicitHeight + 48
    focus: true
    Keys.onReturnPressed: if (updates) updates.dismiss()
    Keys.onEnterPressed: if (updates) updates.dismiss()
    Keys.onEscapePressed: if (updates) updates.dismiss()

    readonly property string appName: updates ? updates.appName : "Quorvane"
    readonly property string currentVersion: updates ? updates.currentVersion : ""

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 8

        Text {
            objectName: "upToDateTitle"
            width: parent.width
            text: "You're up to date"
            font: Theme.Font.inter(15, Font.DemiBold)
            color: Theme.Palette.textPrimary
        }
        Text {
            objectName: "upToDateDetail"
            width: parent.width
            text: root.appName + " " + root.currentVersion + " is the newest version available."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.Font.inter(13, Font.Normal)
            color: Theme.Palette.textSecondary
        }
        Item {
            width: parent.width
            height: okButton.implicitHeight + 8

            UpdateButton {
                id: okButton
                objectName: "okButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                primary: true
                text: "OK"
                onClicked: if (updates) updates.dismiss()
            }
        }
    }
}
