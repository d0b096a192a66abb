import QtQuick

// The filter chip's close button: a small cross in the secondary grey.
Item {
    id: root
    signal clicked()
    implicitWidth: 12
    implicitHeight: 12

    Repeater {
        model: [45, -45]
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 1.6
            radius: 0.8
            color: "#a89ea8"
            rotation: modelData
            antialiasing: true
        }
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Clear the stage filter")
    Accessible.onPressAction: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    FocusFrame { cornerRadius: 2 }
}
