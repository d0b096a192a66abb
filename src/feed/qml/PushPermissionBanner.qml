import QtQuick
import Quorvane.Theme as Theme

// "Push is off": shown above both tabs while signed in without notification permission, and
// not within a day of its last close. The rule and the actions are the screen controller's.
Rectangle {
    id: banner
    objectName: "pushBanner"

    property QtObject screen: null
    property QtObject push: null
    property QtObject auth: null

    readonly property bool shown: {
        if (!screen)
            return false
        // Read so that the rule is looked at again when the stamp or the clock moves.
        const stamp = screen.bannerDismissedAt + screen.now
        return screen.isBannerVisible(auth ? auth.isAuthenticated : false,
                                      push ? push.authorizationStatus : undefined)
    }

    visible: shown
    height: shown ? row.implicitHeight + 12 : 0
    color: Theme.Palette.accentLight
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    Row {
        id: row
        x: 12
        y: 6
        width: banner.width - 24
        spacing: 8

        FeedSymbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "bell-slash"
            font: Theme.Font.inter(12, Font.Normal)
            color: Theme.Palette.textSecondary
        }
        Text {
            id: message
            objectName: "pushBannerText"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - x - enableButton.width - closeButton.width - 8 * 3 - 4
            // Short enough for one line at the popover's 400 px.
            text: "Push is off. Job alerts won't reach you here."
            font: Theme.Font.inter(12, Font.Normal)
            color: Theme.Palette.textSecondary
            elide: Text.ElideRight
        }
        Item { width: 4; height: 1 }
        FeedButton {
            id: enableButton
            objectName: "enablePushButton"
            anchors.verticalCenter: parent.verticalCenter
            width: enableText.implicitWidth
            height: enableText.implicitHeight
            accessibleName: "Enable notifications"
            onClicked: if (banner.screen) banner.screen.enablePush()

            Text {
                id: enableText
                text: "Enable"
                font: Theme.Font.inter(12, Font.Medium)
                color: enableButton.hovered ? Theme.Palette.accentHover : Theme.Palette.accent
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
        }
        FeedButton {
            id: closeButton
            objectName: "dismissPushButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            accessibleName: "Dismiss"
            onClicked: if (banner.screen) banner.screen.dismissBanner()

            FeedSymbol {
                anchors.centerIn: parent
                symbol: "xmark"
                font: Theme.Font.inter(10, Font.DemiBold)
                color: Theme.Palette.textSecondary
            }
        }
    }
}
