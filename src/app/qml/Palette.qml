pragma Singleton
import QtQuick

// The app's 19 colours. Entries with equal values are kept apart because each has its own role.
QtObject {
    readonly property color accent: Qt.rgba(47 / 255, 141 / 255, 106 / 255, 1)
    readonly property color accentHover: Qt.rgba(47 / 255, 107 / 255, 67 / 255, 1)
    readonly property color buttonBackground: Qt.rgba(42 / 255, 35 / 255, 42 / 255, 1)
    readonly property color background: "#ffffff"
    readonly property color textPrimary: Qt.rgba(29 / 255, 22 / 255, 29 / 255, 1)
    readonly property color textSecondary: Qt.rgba(168 / 255, 158 / 255, 168 / 255, 1)
    readonly property color fillSubtle: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 1)
    readonly property color border: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 1)
    readonly property color surface: "#ffffff"
    readonly property color accentLight: Qt.rgba(232 / 255, 244 / 255, 237 / 255, 1)
    readonly property color hoverBackground: Qt.rgba(232 / 255, 244 / 255, 237 / 255, 1)
    readonly property color error: Qt.rgba(148 / 255, 12 / 255, 0, 1)
    readonly property color unreadBackground: "#ffffff"
    readonly property color warning: Qt.rgba(146 / 255, 64 / 255, 14 / 255, 1)
    readonly property color warningBackground: "#ffffff"
    readonly property color info: Qt.rgba(52 / 255, 152 / 255, 219 / 255, 1)
    readonly property color buttonText: "#ffffff"
    readonly property color shadow: "#000000"
    readonly property color shadowSoft: "#000000"
}
