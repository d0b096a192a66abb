import QtQuick

// The placeholder of an application row, pulsing between full and half opacity.
Item {
    id: root
    height: 60

    Row {
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        Rectangle { width: 40; height: 40; radius: 3; color: "#d1d6d3" }
        Column {
            width: parent.width - 54
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Rectangle { width: 180; height: 9; radius: 2; color: "#d1d6d3" }
            Item {
                width: parent.width
                height: 14
                Rectangle { width: 80; height: 7; radius: 2; color: "#d1d6d3"; anchors.verticalCenter: parent.verticalCenter }
                Rectangle { width: 50; height: 14; radius: 2; color: "#d1d6d3"; anchors.right: parent.right }
            }
        }
    }

    SequentialAnimation on opacity {
        loops: Animation.Infinite
        running: root.visible
        NumberAnimation { from: 1.0; to: 0.5; duration: 850; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.5; to: 1.0; duration: 850; easing.type: Easing.InOutQuad }
    }
}
