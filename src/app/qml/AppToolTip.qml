import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// A tool tip in the app's style: dark rounded label, white Inter 12, shown after a short delay.
//   AppToolTip { visible: hover.hovered; text: "Open settings" }
ToolTip {
    id: tip

    delay: 600
    timeout: 6000
    padding: 6
    leftPadding: 8
    rightPadding: 8
    margins: 6
    font: Theme.Font.inter(12, Font.Normal)

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: Theme.Palette.buttonText
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        color: Theme.Palette.buttonBackground
        radius: 4
    }
}
