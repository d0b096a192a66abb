import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// One row of an AppMenu: Inter 13, a soft accent fill under the pointer, a check mark for
// checkable items and a right-pointing mark for a sub-menu.
MenuItem {
    id: item

    font: Theme.Font.inter(13, Font.Normal)
    implicitHeight: visible ? 28 : 0
    leftPadding: 10
    rightPadding: 10
    spacing: 8

    indicator: Text {
        x: item.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: item.checkable
        width: item.checkable ? implicitWidth : 0
        text: item.checked ? "\u2713" : ""
        font: Theme.Font.inter(13, Font.Medium)
        color: Theme.Palette.accent
    }

    arrow: Text {
        x: item.width - width - item.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: item.subMenu
        text: "\u203a"
        font: Theme.Font.inter(15, Font.Normal)
        color: Theme.Palette.textSecondary
    }

    contentItem: Text {
        leftPadding: item.checkable ? 18 : 0
        rightPadding: item.subMenu ? 14 : 0
        text: item.text
        font: item.font
        color: item.enabled ? Theme.Palette.textPrimary : Theme.Palette.textSecondary
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitHeight: 28
        radius: 4
        color: item.highlighted && item.enabled ? Theme.Palette.hoverBackground : "transparent"
    }
}
