import QtQuick
import QtQuick.Shapes

// The four-colour G mark. Its points are given in a 24 x 24 box and scaled by the shorter side
// of the item, from the top-left corner (no centring).
Item {
    id: logo
    objectName: "googleLogo"
    implicitWidth: 24
    implicitHeight: 24

    readonly property real unit: Math.min(width, height) / 24

    // Drawn into a multisampled layer so that the curves' edges are smooth.
    layer.enabled: true
    layer.samples: 4

    Shape {
        width: 24
        height: 24
        transform: Scale { xScale: logo.unit; yScale: logo.unit }

        ShapePath {
            fillColor: Qt.rgba(66 / 255, 133 / 255, 244 / 255, 1)
            fillRule: ShapePath.WindingFill
            strokeWidth: -1
            PathSvg {
                path: "M 22.56 12.25 C 22.49 11.47 22.36 10 12 10 L 12 14.26 L 17.92 14.26"
                      + " C 17.66 15.63 16.88 16.79 15.71 17.57 L 19.28 20.34"
                      + " C 21.36 18.42 22.56 15.6 22.56 12.25 Z"
            }
        }
        ShapePath {
            fillColor: Qt.rgba(52 / 255, 168 / 255, 83 / 255, 1)
            fillRule: ShapePath.WindingFill
            strokeWidth: -1
            PathSvg {
                path: "M 12 23 C 14.97 23 17.46 22.02 19.28 20.34 L 15.71 17.57"
                      + " C 14.73 18.23 13.48 18.63 12 18.63 C 9.14 18.63 6.71 16.7 5.84 14.1"
                      + " L 2.18 16.94 C 3.99 20.53 7.7 23 12 23 Z"
            }
        }
        ShapePath {
            fillColor: Qt.rgba(251 / 255, 188 / 255, 5 / 255, 1)
            fillRule: ShapePath.WindingFill
            strokeWidth: -1
            PathSvg {
                path: "M 5.84 14.09 C 5.62 13.43 5.49 12.73 5.49 12 C 5.49 11.27 5.62 10.57 5.84 9.91"
                      + " L 2.18 7.07 C 1.43 8.55 1 10.22 1 12 C 1 13.78 1.43 15.45 2.18 16.93"
                      + " L 5.84 14.09 Z"
            }
        }
        ShapePath {
            fillColor: Qt.rgba(234 / 255, 67 / 255, 53 / 255, 1)
            fillRule: ShapePath.WindingFill
            strokeWidth: -1
            PathSvg {
                path: "M 12 5.38 C 13.62 5.38 15.06 5.94 16.21 7.02 L 19.36 3.87"
                      + " C 17.45 2.09 14.97 1 12 1 C 7.7 1 3.99 3.47 2.18 7.07 L 5.84 9.91"
                      + " C 6.71 7.31 9.14 5.38 12 5.38 Z"
            }
        }
    }
}
