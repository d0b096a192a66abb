import QtQuick
import QtQuick.Controls.impl

// One of our own symbols (resources/images/<symbol>.svg), tinted with `color` and sized like a
// glyph of `font`: "house", "gearshape", "checkmark", "xmark", "undo", "share", "bolt",
// "paperplane", "bell-slash".
IconImage {
    id: glyph

    property string symbol
    property font font

    FontMetrics {
        id: metrics
        font: glyph.font
    }

    readonly property real side: Math.max(6, Math.round(metrics.ascent))

    source: symbol.length > 0 ? "qrc:/quorvane/images/" + symbol + ".svg" : ""
    sourceSize: Qt.size(side * 2, side * 2)
    width: side
    height: side
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
