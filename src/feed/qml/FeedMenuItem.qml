import QtQuick
import Quorvane.Theme as Theme

// A menu row: its text (always plain text), an optional detail in the secondary colour
// ("default" after a resume's title) and an optional trailing check mark.
Theme.AppMenuItem {
    id: item

    property string detail
    property bool showsCheckmark: false

    Accessible.name: detail.length > 0 ? text + ", " + detail : text

    contentItem: Row {
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.enabled ? Theme.Palette.textPrimary : Theme.Palette.textSecondary
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 260)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.detail.length > 0
            text: item.detail
            textFormat: Text.PlainText
            font: item.font
            color: Theme.Palette.textSecondary
        }
        FeedSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.showsCheckmark
            symbol: "checkmark"
            font: item.font
            color: Theme.Palette.textPrimary
        }
    }
}
