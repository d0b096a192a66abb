import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The popover's scroll bar, attached to `flickable`. ContentView makes it the first time a
// screen is taller than the popover, so that the controls it needs stay off the first frame.
ScrollBar {
    required property Flickable flickable

    policy: flickable.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: Theme.Palette.border
    }
    Component.onCompleted: flickable.ScrollBar.vertical = this
}
