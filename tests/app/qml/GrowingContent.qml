import QtQuick

// A root view whose content asks for `wanted` of height.
Rectangle {
    property real wanted: 300
    implicitWidth: 400
    implicitHeight: wanted
    color: "white"
}
