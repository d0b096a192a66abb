import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// A pop-up menu in the app's fonts and palette: white card, 1 px line-coloured outline,
// rounded corners and a soft shadow. Its items are AppMenuItem / AppMenuSeparator, or plain
// Action objects, which it wraps in an AppMenuItem.
Menu {
    id: menu

    font: Theme.Font.inter(13, Font.Normal)
    padding: 4
    margins: 4
    // As wide as the widest item, so that no label is cut.
    implicitWidth: {
        let widest = 180;
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i);
            if (entry)
                widest = Math.max(widest, entry.implicitWidth + leftPadding + rightPadding);
        }
        return widest;
    }

    delegate: AppMenuItem {}

    background: Rectangle {
        implicitWidth: 180
        color: Theme.Palette.surface
        radius: 6
        border.color: Theme.Palette.border
        border.width: 1

        // A soft, wide shadow under the card.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -1
            anchors.topMargin: 1
            anchors.bottomMargin: -3
            radius: parent.radius + 1
            color: "transparent"
            border.color: Qt.rgba(0, 0, 0, 0.06)
            border.width: 2
        }
    }
}
