import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The auto-apply status tab: the header strip (on/off, the switch, the total and the count per
// stage) and below it the list of submitted applications, filterable by stage and shown ten
// rows at a time. `viewModel` is the screen's TovrakStatusViewModel; the shared on/off state
// comes from the context as `tovrakState`. Every rule lives in C++: the model and the list
// state (filter and shown rows) it makes for this view.
Rectangle {
    id: root
    objectName: "tovrakStatusView"
    color: "#ffffff"
    implicitWidth: 400
    implicitHeight: 500

    property var viewModel: null
    readonly property var state: typeof tovrakState !== "undefined" ? tovrakState : null
    // The view's own list state, made once the model is known.
    property var listState: null

    readonly property bool hasModel: viewModel !== null && viewModel !== undefined
    readonly property int applicationCount: hasModel ? viewModel.applications.count : 0
    readonly property bool showsErrorBox: hasModel && viewModel.error !== "" && applicationCount === 0
    readonly property bool showsSkeletons: hasModel && viewModel.isLoading && applicationCount === 0

    property bool completed: false
    // Reads `viewModel` itself: in its change handler `hasModel` may not have caught up yet.
    function attach() {
        const model = viewModel
        if (!completed || !model)
            return
        if (!listState)
            listState = model.createListState(root)
        if (root.visible)
            model.startPolling()
    }
    onViewModelChanged: { listState = null; attach() }
    Component.onCompleted: { completed = true; attach() }
    onVisibleChanged: {
        if (!completed || !hasModel)
            return
        if (visible)
            viewModel.startPolling()
        else
            viewModel.stopPolling()
    }
    Component.onDestruction: if (hasModel) viewModel.stopPolling()

    // The chip of the stage just chosen, and its close button, sit in the list's header: a
    // list left scrolled would hide them.
    Connections {
        target: root.listState
        function onFilterChanged() { list.positionViewAtBeginning() }
    }

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    Column {
        id: stack
        anchors.fill: parent
        spacing: 0

        TovrakHeaderStrip {
            id: header
            width: parent.width
            viewModel: root.viewModel
            listState: root.listState
            isActive: root.state ? root.state.enabled : false
            isToggling: root.state ? root.state.isToggling : false
            onToggle: if (root.state) root.state.toggle()
        }

        // a. The error box, only while nothing is listed.
        Item {
            objectName: "tovrakErrorBox"
            visible: root.showsErrorBox
            width: parent.width
            height: 160
            Text {
                anchors.centerIn: parent
                width: parent.width - 28
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.hasModel ? root.viewModel.error : ""
                font: Theme.Font.inter(14, Font.Normal)
                color: "#940c00"
                // The answer to a load.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }

        // b. The list, at most 380 tall; only it scrolls. Its height does not follow its
        // content: a list of no height makes no rows, so it would never grow once its model
        // arrived after it was laid out (as it does in the popover).
        ListView {
            id: list
            objectName: "tovrakList"
            visible: !root.showsErrorBox
            width: parent.width
            height: Math.max(0, Math.min(380, root.height - header.height))
            clip: true
            spacing: 4
            // Rows are made only as they come on screen: each one that does may page the list.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            model: root.listState
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            header: Item {
                width: list.width
                height: listHeader.y + listHeader.height + 4
                Row {
                    id: listHeader
                    x: 14
                    y: 10
                    height: implicitHeight
                    spacing: 8
                    Text {
                        text: qsTr("AUTO-APPLIED")
                        font: root.spaced(Theme.Font.dmMono(10, Font.Medium), 0.5)
                        color: "#a89ea8"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Row {
                        objectName: "tovrakFilterChip"
                        visible: root.listState ? root.listState.hasFilter : false
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: root.listState ? root.listState.filterChipText : ""
                            font: root.spaced(Theme.Font.dmMono(10, Font.Normal), 0.4)
                            color: "#2f8d6a"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        XMark {
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: if (root.listState) root.listState.clearFilter()
                        }
                    }
                }
            }

            delegate: TovrakApplicationRow {
                width: list.width
                onOpen: if (root.listState) root.listState.openJobURL(index)
                // After the row is made, not while the list is still building it.
                Component.onCompleted: {
                    const row = index
                    const listState = root.listState
                    if (listState)
                        Qt.callLater(function () { listState.showMoreIfNeeded(row) })
                }
            }

            footer: Item {
                width: list.width
                height: footerColumn.height + 10
                Column {
                    id: footerColumn
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: root.showsSkeletons ? 6 : 0
                        TovrakApplicationSkeletonRow { width: footerColumn.width }
                    }
                    Item {
                        objectName: "tovrakEmptyText"
                        visible: !root.showsSkeletons && root.listState !== null
                                 && root.listState.shownCount === 0
                        width: parent.width
                        height: visible ? emptyText.implicitHeight + 40 : 0
                        Text {
                            id: emptyText
                            anchors.centerIn: parent
                            text: root.listState ? root.listState.emptyText : ""
                            font: Theme.Font.inter(12, Font.Normal)
                            color: "#a89ea8"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
