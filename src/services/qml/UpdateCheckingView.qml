import QtQuick
import Quorvane.Theme as Theme

// "Checking for updates...": shown while a check the user started reads the update feed.
// `updates` is the update checker (UpdateBackend).
Rectangle {
    id: root
    objectName: "updateCheckingView"
    color: Theme.Palette.background
    implicitWidth: 360
    implicitHeight: content.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: if (updates) updates.cancelCheck()

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        Text {
            objectName: "checkingTitle"
            width: parent.width
            text: "Checking for updates..."
            font: Theme.Font.inter(15, Font.DemiBold)
            color: Theme.Palette.textPrimary
        }

        // An indeterminate bar: a short segment that sweeps to and fro along the track.
        Rectangle {
            id: track
            width: parent.width
            height: 6
            radius: 3
            color: Theme.Palette.accentLight
            clip: true

            Rectangle {
                id: sweep
                width: track.width / 3
                height: track.height
                radius: 3
                color: Theme.Palette.accent
                x: 0
                SequentialAnimation on x {
                    loops: Animation.Infinite
                    NumberAnimation {
                        from: 0; to: track.width - sweep.width
                        duration: 900; easing.type: Easing.InOutQuad
                    }
                    NumberAnimation {
                        from: track.width - sweep.width; to: 0
                        duration: 900; easing.type: Easing.InOutQuad
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: cancelButton.implicitHeight

            UpdateButton {
                id: cancelButton
                objectName: "cancelButton"
                anchors.right: parent.right
                text: "Cancel"
                onClicked: if (updates) updates.cancelCheck()
            }
        }
    }
}
