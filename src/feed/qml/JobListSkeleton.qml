import QtQuick
import Quorvane.Theme as Theme

// The feed's stand-in while its first page loads: `count` placeholder rows, each followed by a
// divider.
Column {
    id: list
    objectName: "jobListSkeleton"

    property int count: 6

    spacing: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: "Loading jobs"

    Repeater {
        model: Math.max(0, list.count)

        Column {
            width: list.width

            JobRowSkeleton {
                width: list.width
            }
            Rectangle {
                width: list.width
                height: 1
                color: Theme.Palette.border
            }
        }
    }
}
