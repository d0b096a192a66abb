import QtQuick
import Quorvane.Theme as Theme

// A grey rounded block with a soft white highlight sweeping from the leading to the trailing
// edge every 1.4 s. The sweep runs only while the block is on screen.
Rectangle {
    id: block

    property real cornerRadius: 4
    // The band's centre from the block's centre, in block widths: -1 (beyond the leading edge)
    // to 1 (beyond the trailing edge).
    property real shimmerX: -1.0

    radius: cornerRadius
    color: Theme.Palette.fillSubtle
    clip: true
    Accessible.ignored: true

    Rectangle {
        width: block.width * 0.6
        height: block.height
        x: (0.2 + block.shimmerX) * block.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.55) }
            GradientStop { position: 1.0; color: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0) }
        }
    }

    NumberAnimation on shimmerX {
        from: -1.0
        to: 1.0
        duration: 1400
        loops: Animation.Infinite
        running: block.visible && block.Window.window !== null && block.Window.window.visible
    }
}
