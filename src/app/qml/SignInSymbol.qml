import QtQuick
import QtQuick.Shapes

// The small symbols of the sign-in screen ("envelope", "arrow.left", "arrow.right",
// "apple.logo"), drawn in a 24 x 24 box and sized like a glyph of `font`.
Item {
    id: symbol

    property string name
    property color color: "black"
    property font font

    FontMetrics {
        id: metrics
        font: symbol.font
    }

    readonly property real side: Math.round(metrics.ascent)
    readonly property real unit: side / 24
    // Heavier faces get heavier strokes, as a glyph would.
    readonly property real strokeWidth: font.weight >= Font.Medium ? 2.2 : 1.8
    readonly property bool filled: name === "apple.logo"

    readonly property string path: {
        switch (name) {
        case "envelope":
            return "M 4 5 L 20 5 Q 22 5 22 7 L 22 17 Q 22 19 20 19 L 4 19 Q 2 19 2 17 L 2 7"
                 + " Q 2 5 4 5 Z M 2.8 6.4 L 12 13 L 21.2 6.4";
        case "arrow.left":
            return "M 20.5 12 L 3.5 12 M 10 5.5 L 3.5 12 L 10 18.5";
        case "arrow.right":
            return "M 3.5 12 L 20.5 12 M 14 5.5 L 20.5 12 L 14 18.5";
        case "apple.logo":
            return "M 12 7.6 C 13.2 7.6 14.6 6.6 16.2 6.6 C 17.6 6.6 18.9 7.3 19.7 8.5"
                 + " C 17.9 9.6 17.2 11 17.2 12.6 C 17.2 14.6 18.4 16 20 16.6"
                 + " C 19.3 18.7 17.8 21.4 16 21.4 C 14.8 21.4 14.2 20.7 12.8 20.7"
                 + " C 11.4 20.7 10.6 21.4 9.4 21.4 C 7.5 21.4 4.4 17.8 4.4 13.4"
                 + " C 4.4 9.3 7 6.6 9.6 6.6 C 10.8 6.6 11.2 7.6 12 7.6 Z"
                 + " M 12.1 6.1 C 12 4.4 13.5 2.7 15.6 2.5 C 15.7 4.5 14.1 6.1 12.1 6.1 Z";
        default:
            return "";
        }
    }

    implicitWidth: side
    implicitHeight: side

    layer.enabled: true
    layer.samples: 4

    Shape {
        width: 24
        height: 24
        transform: Scale { xScale: symbol.unit; yScale: symbol.unit }

        ShapePath {
            fillColor: symbol.filled ? symbol.color : "transparent"
            strokeColor: symbol.filled ? "transparent" : symbol.color
            strokeWidth: symbol.filled ? -1 : symbol.strokeWidth
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            fillRule: ShapePath.WindingFill
            PathSvg { path: symbol.path }
        }
    }
}
