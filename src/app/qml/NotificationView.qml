import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The signed-in screen: a header with the settings menu.
Rectangle {
    objectName: "notificationView"
    color: Theme.Palette.background

    Rectangle {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 44
        color: Theme.Palette.background

        Text {
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: authService.userEmail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: parent.width - 80
            color: Theme.Palette.textPrimary
            font: Theme.Font.inter(13, Font.Medium)
        }

        ToolButton {
            id: settingsButton
            objectName: "settingsButton"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            hoverEnabled: true
            icon.source: "qrc:/quorvane/images/gearshape.svg"
            icon.color: hovered ? Theme.Palette.buttonBackground : Theme.Palette.textSecondary
            icon.width: 16
            icon.height: 16
            background: null
            onClicked: settingsMenu.popup(settingsButton, 0, settingsButton.height)
            Accessible.name: "Settings"
        }

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.Palette.border
        }
    }

    Menu {
        id: settingsMenu
        objectName: "settingsMenu"

        MenuItem {
            objectName: "logOutItem"
            text: "Log Out"
            enabled: !authService.isSigningOut
            onTriggered: rootView.logOut()
        }
        MenuItem {
            objectName: "quitItem"
            text: "Quit Quorvane"
            onTriggered: rootView.quit()
        }
    }
}
