import QtQuick
import Quorvane.Theme as Theme

// A grey rounded square with the company's initial.
Rectangle {
    property string initial

    radius: 3
    color: Theme.Palette.fillSubtle

    Text {
        anchors.centerIn: parent
        text: parent.initial
        textFormat: Text.PlainText
        font: Theme.Font.inter(14, Font.DemiBold)
        color: Theme.Palette.textSecondary
    }
}
