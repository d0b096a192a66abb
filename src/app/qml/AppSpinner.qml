import QtQuick
import QtQuick.Shapes
import Quorvane.Theme as Theme

// The app's indeterminate progress indicator: an arc of `color` turning over a faint ring.
Item {
    id: spinner

    property color color: Theme.Palette.accent
    property color trackColor: Qt.rgba(color.r, color.g, color.b, 0.2)
    property real lineWidth: Math.max(1.5, width / 10)
    property bool running: visible

    implicitWidth: 24
    implicitHeight: 24

    readonly property real radius: (Math.min(width, height) - lineWidth) / 2

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            fillColor: "transparent"
            strokeColor: spinner.trackColor
            strokeWidth: spinner.lineWidth
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: spinner.radius
                radiusY: spinner.radius
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            fillColor: "transparent"
            strokeColor: spinner.color
            strokeWidth: spinner.lineWidth
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: spinner.radius
                radiusY: spinner.radius
                startAngle: -90
                sweepAngle: 100
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
    }
}
