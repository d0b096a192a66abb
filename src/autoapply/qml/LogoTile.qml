import QtQuick
import Quorvane.Images
import Quorvane.Theme as Theme

// The company logo, 40 × 40 with corners of radius 3; until an image shows (none, loading or
// failed) the grey tile with the company's initial.
Item {
    id: root
    property string url
    property string initial
    clip: true

    CachedAsyncImage {
        anchors.fill: parent
        url: root.url
        placeholder: Component {
            Rectangle {
                radius: 3
                color: "#d1d6d3"
                Text {
                    anchors.centerIn: parent
                    text: root.initial
                    textFormat: Text.PlainText
                    font: Theme.Font.inter(14, Font.DemiBold)
                    color: "#a89ea8"
                }
            }
        }
    }
}
