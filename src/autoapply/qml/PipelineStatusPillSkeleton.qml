import QtQuick

// The placeholder of a stage pill, pulsing between full and half opacity.
Rectangle {
    id: root
    height: 22
    radius: 3
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0.5)

    Row {
        x: 8
        width: parent.width - 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Rectangle { width: 10; height: 10; color: "#d1d6d3"; anchors.verticalCenter: parent.verticalCenter }
        Rectangle {
            width: Math.max(0, Math.min(50, parent.width - 10 - 30 - 12))
            height: 9; radius: 2; color: "#d1d6d3"
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: Math.max(0, parent.width - 10 - 50 - 30 - 18); height: 1 }
        Rectangle { width: 30; height: 10; radius: 2; color: "#d1d6d3"; anchors.verticalCenter: parent.verticalCenter }
    }

    SequentialAnimation on opacity {
        loops: Animation.Infinite
        running: root.visible
        NumberAnimation { from: 1.0; to: 0.5; duration: 850; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.5; to: 1.0; duration: 850; easing.type: Easing.InOutQuad }
    }
}
