import QtQuick
import Quorvane.Theme as Theme

// The popover's root view: the loading screen while the session is being restored, then the
// sign-in screen or the signed-in screen. `rootView` (RootViewModel) and `authService` come
// from the popover's context, with `popoverShadowMargin` (the room for the shadow around the
// card, 0 without a compositor) and `keyringNotice` (may be unset).
//
// The card is 400 wide and at least 500 high; it asks for the height of its screen's content
// (implicitHeight) and the popover grows to it as far as the screen allows. A screen taller
// than the popover scrolls.
Rectangle {
    id: root

    readonly property int shadowMargin:
        typeof popoverShadowMargin !== "undefined" ? popoverShadowMargin : 0
    readonly property bool keyringNoticeShown:
        typeof keyringNotice !== "undefined" && keyringNotice ? keyringNotice.shown : false

    width: 400 + 2 * shadowMargin
    implicitWidth: 400 + 2 * shadowMargin
    implicitHeight: Math.max(500, notice.height
                                  + (screenLoader.item ? screenLoader.item.implicitHeight : 0))
                    + 2 * shadowMargin
    color: shadowMargin > 0 ? "transparent" : Theme.Palette.background

    // While the session is being restored, the sign-in screen is read and its types resolved
    // off the main thread (nothing is made from it here), so that it shows as soon as the
    // session is known.
    property Component signInPreload: null
    Component.onCompleted: {
        if (rootView.screenName === "loading")
            signInPreload = Qt.createComponent("SignInView.qml", Component.Asynchronous);
    }

    // A soft, wide shadow: rings of falling opacity around the card, a little lower than it.
    Repeater {
        model: root.shadowMargin > 0 ? root.shadowMargin : 0
        Rectangle {
            required property int index
            x: card.x - root.shadowMargin + index
            y: card.y - root.shadowMargin + index + 2
            width: card.width + 2 * (root.shadowMargin - index)
            height: card.height + 2 * (root.shadowMargin - index) - 2
            radius: root.shadowMargin - index
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.14 * Math.pow((index + 1) / root.shadowMargin, 2))
        }
    }

    Rectangle {
        id: card
        objectName: "popoverCard"
        x: root.shadowMargin
        y: root.shadowMargin
        width: 400
        height: root.height - 2 * root.shadowMargin
        color: Theme.Palette.background
        clip: true

        Column {
            anchors.fill: parent

            // The sign-in is held for this run only: say so plainly.
            Rectangle {
                id: notice
                objectName: "keyringNotice"
                width: parent.width
                height: visible ? noticeText.implicitHeight + 20 : 0
                visible: root.keyringNoticeShown
                color: Theme.Palette.accentLight

                Text {
                    id: noticeText
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.keyringNoticeShown ? keyringNotice.text : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.Font.inter(12, Font.Normal)
                    color: Theme.Palette.warning
                    // It appears as the sign-in (or a later write) finds no keyring.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: 1
                    color: Theme.Palette.border
                }
            }

            Flickable {
                id: viewport
                objectName: "popoverViewport"
                width: parent.width
                height: parent.height - notice.height
                contentWidth: width
                contentHeight: screenLoader.height
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                clip: true
                // Made when first needed (ViewportScrollBar.qml): until a screen is taller than
                // the popover it would be hidden anyway.
                property Item scrollBar: null
                function makeScrollBar() {
                    if (scrollBar || !interactive)
                        return;
                    const component = Qt.createComponent("ViewportScrollBar.qml");
                    scrollBar = component.createObject(viewport, { flickable: viewport });
                    if (!scrollBar)
                        console.warn(component.errorString());
                }
                onInteractiveChanged: makeScrollBar()
                Component.onCompleted: makeScrollBar()

                Loader {
                    id: screenLoader
                    objectName: "screenLoader"
                    width: 400
                    height: Math.max(viewport.height, item ? item.implicitHeight : 0)
                    // By address, so that a screen is compiled only when it first shows.
                    source: {
                        switch (rootView.screenName) {
                        case "loading":
                            return "LoadingView.qml";
                        case "signedIn":
                            return "qrc:/quorvane/feed/qml/NotificationView.qml";
                        default:
                            return "SignInView.qml";
                        }
                    }
                }
            }
        }

        // The 1 px edge in the line colour: a white popover over a white window stays apart.
        Rectangle {
            anchors.fill: parent
            z: 10
            color: "transparent"
            border.width: 1
            border.color: Theme.Palette.border
        }
    }
}
