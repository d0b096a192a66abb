import QtQuick
import Quorvane.Theme as Theme

// The error window of a check the user started: the update feed could not be read.
// `updates` is the update checker (UpdateBackend).
Rectangle {
    id: root
    objectName: "updateErrorView"
    color: Theme.Palette.background
    implicitWidth: 400
    implicitHeight: content.implicitHeight + 48
    focus: true
    Keys.onReturnPressed: if (updates) updates.dismiss()
    Keys.onEnterPressed: if (updates) updates.dismiss()
    Keys.onEscapePressed: if (updates) updates.dismiss()

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 8

        Text {
            objectName: "errorTitle"
            width: parent.width
            text: "Couldn't check for updates"
            font: Theme.Font.inter(15, Font.DemiBold)
            color: Theme.Palette.textPrimary
        }
        Text {
            width: parent.width
            text: "The update information could not be read. Please try again later."
            wrapMode: Text.Wrap
            font: Theme.Font.inter(13, Font.Normal)
            color: Theme.Palette.textPrimary
        }
        Text {
            objectName: "errorDetail"
            width: parent.width
            visible: text.length > 0
            text: updates ? updates.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            font: Theme.Font.inter(12, Font.Normal)
            color: Theme.Palette.error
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
