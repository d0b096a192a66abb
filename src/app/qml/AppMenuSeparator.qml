import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// A hairline between groups of an AppMenu, in the palette's line colour.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6

    contentItem: Rectangle {
        implicitWidth: 168
        implicitHeight: 1
        color: Theme.Palette.border
    }
}
