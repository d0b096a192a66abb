import QtQuick
import Quorvane.Theme as Theme

// One tab of the signed-in screen's header: the upper-cased title, an optional status dot and
// badge, and a 2 px green line along the bottom while selected.
FeedButton {
    id: tab

    property string title
    property bool isSelected: false
    // null: no badge (an empty text still shows the pill).
    property var badge: null
    property color badgeColor: Theme.Palette.accent
    // null: no status dot.
    property var statusOn: null
    property bool animated: true

    signal tapped()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 20
    accessibleName: title + (statusOn === null ? "" : statusOn ? ", on" : ", off")
    focusRadius: 2
    Accessible.role: Accessible.PageTab
    Accessible.checkable: true
    Accessible.checked: isSelected
    onClicked: tab.tapped()

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    property color titleColor: isSelected ? Theme.Palette.accent
                             : hovered ? Theme.Palette.textPrimary : Theme.Palette.textSecondary
    Behavior on titleColor {
        enabled: tab.animated
        ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.title.toUpperCase()
            textFormat: Text.PlainText
            font: tab.spaced(Theme.Font.dmMono(11, Font.Medium), 0.5)
            color: tab.titleColor
        }
        Rectangle {
            objectName: "statusDot"
            anchors.verticalCenter: parent.verticalCenter
            visible: tab.statusOn !== null
            width: 6
            height: 6
            radius: 3
            color: tab.statusOn === true ? Theme.Palette.accent
                                         : Qt.rgba(168 / 255, 158 / 255, 168 / 255, 0.5)
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            visible: tab.badge !== null && tab.badge !== undefined
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 2
            radius: 10
            color: tab.badgeColor

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: tab.badge === null || tab.badge === undefined ? "" : String(tab.badge)
                textFormat: Text.PlainText
                font: Theme.Font.inter(10, Font.Medium)
                color: Theme.Palette.buttonText
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 2
        color: tab.isSelected ? Theme.Palette.accent : "transparent"
    }
}
