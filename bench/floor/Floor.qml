import QtQuick

Rectangle {
    width: 400
    height: 500
    color: "white"

    ListView {
        anchors.fill: parent
        model: 50
        delegate: Text {
            required property int index
            width: ListView.view.width
            height: 40
            verticalAlignment: Text.AlignVCenter
            leftPadding: 16
            text: "Row " + index
        }
    }
}
