import QtQuick
import Quorvane.Theme as Theme

// One placeholder row shaped like a job card: logo square, title and company lines, and a
// bottom line with a tag and a button-sized block.
Item {
    id: row
    implicitHeight: Math.max(40, lines.height) + 20
    implicitWidth: 400

    Row {
        x: 12
        y: 10
        width: row.width - 24
        spacing: 14

        SkeletonBlock {
            objectName: "skeletonLogo"
            width: 40
            height: 40
            cornerRadius: 4
            anchors.verticalCenter: parent.verticalCenter
        }

        Column {
            id: lines
            width: parent.width - 40 - 14
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter

            SkeletonBlock {
                objectName: "skeletonTitle"
                width: Math.min(240, lines.width)
                height: 14
                cornerRadius: 4
            }
            SkeletonBlock {
                width: Math.min(140, lines.width)
                height: 11
                cornerRadius: 4
            }
            Item {
                width: lines.width
                height: 22 + 4

                SkeletonBlock {
                    y: 4 + (22 - height) / 2
                    width: 64
                    height: 11
                    cornerRadius: 3
                }
                SkeletonBlock {
                    x: parent.width - width
                    y: 4
                    width: 56
                    height: 22
                    cornerRadius: 3
                }
            }
        }
    }
}
