import QtQuick
import Quorvane.Theme as Theme

// The fixed top of the tab: the status row with the switch, the pipeline section (total,
// share bar, stage pills) once the counts are final or its pulsing placeholder before, and a
// divider. Counts, texts and widths come from the model.
Column {
    id: root
    spacing: 0

    property var viewModel: null
    property var listState: null
    property bool isActive: false
    property bool isToggling: false
    signal toggle()

    readonly property bool hasModel: viewModel !== null && viewModel !== undefined
    readonly property int selectedFilter: listState ? listState.filter : -1

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    // --- Status row
    Rectangle {
        width: root.width
        height: 44
        color: "#ffffff"
        Row {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: root.isActive ? "#2f8d6a" : "#a89ea8"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "tovrakStatusText"
                text: root.isActive ? qsTr("TOVRAK ACTIVE") : qsTr("TOVRAK PAUSED")
                font: root.spaced(Theme.Font.dmMono(12, Font.DemiBold), 0.5)
                color: root.isActive ? "#2f8d6a" : "#a89ea8"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        SwitchButton {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            isActive: root.isActive
            isToggling: root.isToggling
            onPressed: root.toggle()
        }
    }

    // --- Pipeline area: placeholder while the counts are not final
    Item {
        visible: !(root.hasModel && root.viewModel.fullyLoaded)
        width: root.width
        height: visible ? placeholder.height + 10 : 0
        Column {
            id: placeholder
            x: 14
            width: parent.width - 28
            spacing: 8
            Rectangle { width: 90; height: 18; radius: 2; color: "#d1d6d3" }
            Rectangle { width: parent.width; height: 6; radius: 2; color: "#d1d6d3" }
            Grid {
                columns: 3
                columnSpacing: 4
                rowSpacing: 4
                Repeater {
                    model: 6
                    PipelineStatusPillSkeleton { width: (placeholder.width - 8) / 3 }
                }
            }
        }
    }

    // --- The pipeline section
    Item {
        objectName: "tovrakPipeline"
        visible: root.hasModel && root.viewModel.showsPipeline
        width: root.width
        height: visible ? section.height + 12 : 0
        Column {
            id: section
            x: 14
            y: 4
            width: parent.width - 28
            spacing: 6
            Row {
                spacing: 6
                Text {
                    id: totalText
                    objectName: "tovrakTotal"
                    text: root.hasModel ? root.viewModel.displayTotalText : ""
                    font: Theme.Font.dmMono(18, Font.Medium)
                    color: "#1d161d"
                }
                Text {
                    text: qsTr("auto-applied")
                    font: Theme.Font.inter(11, Font.Normal)
                    color: "#a89ea8"
                    anchors.baseline: totalText.baseline
                }
            }
            StackedShareBar {
                width: section.width
                viewModel: root.viewModel
                selectedFilter: root.selectedFilter
                onSelect: (bucket) => { if (root.listState) root.listState.selectFilter(bucket) }
            }
            Grid {
                columns: 3
                columnSpacing: 4
                rowSpacing: 4
                Repeater {
                    model: root.hasModel ? root.viewModel.pipelineBuckets : []
                    PipelineStatusPill {
                        width: (section.width - 8) / 3
                        title: modelData.title
                        swatch: modelData.color
                        countText: modelData.countText
                        isSelected: root.selectedFilter === modelData.bucket
                        onTapped: if (root.listState) root.listState.selectFilter(modelData.bucket)
                    }
                }
            }
        }
    }

    // --- Divider
    Rectangle { width: root.width; height: 1; color: "#d1d6d3" }
}
