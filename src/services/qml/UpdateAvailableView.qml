import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The update window: the new version and the running one, the release notes as plain text,
// and the three answers. Nothing is installed from here: "View Release" opens the release page.
// `updates` is the update checker (UpdateBackend).
Rectangle {
    id: root
    objectName: "updateAvailableView"
    color: Theme.Palette.background
    implicitWidth: 560
    implicitHeight: content.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: if (updates) updates.remindMeLater()

    readonly property string appName: updates ? updates.appName : "Quorvane"
    readonly property string newVersion: updates ? updates.displayVersion : ""
    readonly property string currentVersion: updates ? updates.currentVersion : ""
    readonly property string notes: updates ? updates.releaseNotes : ""

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 8

        Text {
            objectName: "updateTitle"
            width: parent.width
            text: "A new version of " + root.appName + " is available"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.Font.inter(15, Font.DemiBold)
            color: Theme.Palette.textPrimary
        }
        Text {
            objectName: "updateVersions"
            width: parent.width
            text: root.appName + " " + root.newVersion + " is available. You have "
                  + root.currentVersion + "."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.Font.inter(13, Font.Normal)
            color: Theme.Palette.textSecondary
        }

        Item { width: 1; height: 4 }

        Text {
            text: "Release notes"
            font: Theme.Font.inter(13, Font.Medium)
            color: Theme.Palette.textPrimary
        }
        Rectangle {
            width: parent.width
            height: 180
            radius: 4
            color: Theme.Palette.surface
            border.color: Theme.Palette.border
            border.width: 1

            ScrollView {
                id: notesScroll
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentWidth: availableWidth

                Text {
                    objectName: "releaseNotes"
                    width: notesScroll.availableWidth
                    padding: 10
                    text: root.notes.length > 0 ? root.notes : "No release notes were given."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.Font.inter(13, Font.Normal)
                    color: root.notes.length > 0 ? Theme.Palette.textPrimary
                                                 : Theme.Palette.textSecondary
                }
            }
        }

        Item { width: 1; height: 8 }

        // The answers: the two that keep the version apart from the one that takes it.
        Item {
            width: parent.width
            height: skipButton.implicitHeight

            UpdateButton {
                id: skipButton
                objectName: "skipButton"
                anchors.left: parent.left
                text: "Skip This Version"
                onClicked: if (updates) updates.skipThisVersion()
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                UpdateButton {
                    objectName: "remindButton"
                    text: "Remind Me Later"
                    onClicked: if (updates) updates.remindMeLater()
                }
                UpdateButton {
                    objectName: "viewReleaseButton"
                    primary: true
                    text: "View Release"
                    enabled: updates ? updates.canViewRelease : false
                    onClicked: if (updates) updates.viewRelease()
                }
            }
        }
    }
}
