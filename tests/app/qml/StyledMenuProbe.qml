import QtQuick
import Quorvane.Theme as Theme

// A settings-like menu and a tool tip, opened together for one picture.
Rectangle {
    id: root
    color: Theme.Palette.background

    readonly property bool menuOpened: menu.opened && tip.opened
    readonly property font itemFont: first.contentItem.font
    readonly property font checkableFont: checkable.contentItem.font
    readonly property font toolTipFont: tip.contentItem.font

    function openAll() {
        menu.popup(12, 12);
        tip.open();
    }

    Theme.AppMenu {
        id: menu
        Theme.AppMenuItem { id: first; text: "Check for Updates..." }
        Theme.AppMenuItem { id: checkable; text: "Launch at Login"; checkable: true; checked: true }
        Theme.AppMenuItem { text: "Disabled item"; enabled: false }
        Theme.AppMenuSeparator {}
        Theme.AppMenuItem { text: "Log Out" }
    }

    Rectangle {
        id: anchorBox
        x: 20
        y: 200
        width: 24
        height: 24
        radius: 4
        color: Theme.Palette.fillSubtle

        Theme.AppToolTip {
            id: tip
            text: "Open settings"
            delay: 0
            timeout: -1
        }
    }
}
