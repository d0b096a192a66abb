import QtQuick

// A 6-point bar cut into one segment per visible stage, each as wide as its share of the
// total (the model computes the widths, which always fit in the bar); the unselected ones fade
// while a stage is selected.
Rectangle {
    id: root
    objectName: "tovrakShareBar"
    property var viewModel: null
    property int selectedFilter: -1
    signal select(int bucket)

    height: 6
    radius: 1
    color: "transparent"
    clip: true

    Row {
        spacing: 1
        height: parent.height
        Repeater {
            model: root.viewModel ? root.viewModel.pipelineBuckets : []
            Rectangle {
                height: root.height
                width: root.viewModel ? root.viewModel.segmentWidth(root.width, modelData.count) : 0
                color: modelData.color
                opacity: root.selectedFilter < 0 || root.selectedFilter === modelData.bucket ? 1.0 : 0.3
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.select(modelData.bucket)
                }
            }
        }
    }
}
