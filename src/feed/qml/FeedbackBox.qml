import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Quorvane.Theme as Theme

// The feed tab's feedback box: a text area that grows from 25 to 100 px, the round send
// button, a dashed outline, and for two seconds after a downvote a turning gradient outline
// with a green glow. The text and its send are the screen controller's (`screen`).
Item {
    id: box
    objectName: "feedbackBox"

    property QtObject screen: null
    property bool glow: false
    property real glowRotation: 0

    readonly property bool hasText: screen ? screen.feedback.length > 0 : false
    readonly property bool notSent: screen ? screen.feedbackNotSent : false

    // A closed rounded rectangle as SVG path data.
    function roundedRect(x, y, w, h, r) {
        if (w <= 0 || h <= 0)
            return ""
        r = Math.min(r, w / 2, h / 2)
        return "M " + (x + r) + " " + y + " L " + (x + w - r) + " " + y
             + " A " + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r)
             + " L " + (x + w) + " " + (y + h - r)
             + " A " + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h)
             + " L " + (x + r) + " " + (y + h)
             + " A " + r + " " + r + " 0 0 1 " + x + " " + (y + h - r)
             + " L " + x + " " + (y + r)
             + " A " + r + " " + r + " 0 0 1 " + (x + r) + " " + y + " Z"
    }

    implicitHeight: frame.height + 24 + (notSent ? notice.implicitHeight + 4 : 0)

    // Glow under the box while highlighted.
    Rectangle {
        anchors.fill: frame
        anchors.margins: -4
        radius: 8
        color: "transparent"
        border.width: 4
        border.color: Qt.rgba(47 / 255, 141 / 255, 106 / 255, box.glow ? 0.25 : 0)
        Behavior on border.color { ColorAnimation { duration: 400 } }
    }

    Rectangle {
        id: frame
        x: 12
        y: 12
        width: box.width - 24
        height: row.height + 5
        radius: 4
        color: Theme.Palette.background

        Item {
            id: row
            x: 8
            y: 4
            width: frame.width - 16
            height: Math.max(editorFrame.height, 30)

            Item {
                id: editorFrame
                width: row.width - 28 - 8
                height: Math.max(25, Math.min(100, editor.implicitHeight))

                Flickable {
                    id: flick
                    anchors.fill: parent
                    clip: true
                    contentHeight: editor.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds

                    TextArea.flickable: TextArea {
                        id: editor
                        objectName: "feedbackEditor"
                        topPadding: 7
                        bottomPadding: 2
                        leftPadding: 4
                        rightPadding: 0
                        text: box.screen ? box.screen.feedback : ""
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font: Theme.Font.inter(14, Font.Normal)
                        color: Theme.Palette.textPrimary
                        selectionColor: Theme.Palette.accent
                        selectedTextColor: Theme.Palette.buttonText
                        background: null
                        Accessible.name: "Feedback to the team"
                        onTextChanged: if (box.screen && text !== box.screen.feedback) box.screen.feedback = text
                        Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                        Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                    }
                }
                Text {
                    objectName: "feedbackPlaceholder"
                    x: 5
                    y: 8
                    visible: !box.hasText && editor.length === 0
                    text: "Write feedback to the team directly..."
                    font: Theme.Font.inter(14, Font.Normal)
                    color: Theme.Palette.textSecondary
                }
            }

            FeedButton {
                id: send
                objectName: "sendFeedbackButton"
                x: row.width - 28
                y: 2
                width: 28
                height: 28
                focusRadius: 14
                enabled: box.hasText
                opacity: 1
                accessibleName: "Send feedback"
                onClicked: if (box.screen) box.screen.sendFeedback()

                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: !box.hasText ? Theme.Palette.border
                         : send.hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground
                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                }
                FeedSymbol {
                    anchors.centerIn: parent
                    symbol: "paperplane"
                    font: Theme.Font.inter(12, Font.Normal)
                    color: box.hasText ? Theme.Palette.buttonText : Theme.Palette.textSecondary
                }
            }
        }
    }

    // The outline: dashed at rest, a turning gradient while highlighted.
    Shape {
        id: outline
        anchors.fill: frame
        visible: !box.glow

        ShapePath {
            strokeColor: Theme.Palette.border
            strokeWidth: 1
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [6, 4]
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            PathSvg { path: box.roundedRect(0.5, 0.5, outline.width - 1, outline.height - 1, 4) }
        }
    }
    Shape {
        id: glowRing
        anchors.fill: frame
        anchors.margins: -1.25
        visible: box.glow

        ShapePath {
            strokeWidth: -1
            fillRule: ShapePath.OddEvenFill
            fillGradient: ConicalGradient {
                centerX: glowRing.width / 2
                centerY: glowRing.height / 2
                angle: box.glowRotation
                GradientStop { position: 0.0; color: Theme.Palette.accent }
                GradientStop { position: 0.33; color: Theme.Palette.buttonBackground }
                GradientStop { position: 0.66; color: Theme.Palette.border }
                GradientStop { position: 1.0; color: Theme.Palette.accent }
            }
            PathSvg {
                path: box.roundedRect(0, 0, glowRing.width, glowRing.height, 5)
                      + " " + box.roundedRect(2.5, 2.5, glowRing.width - 5, glowRing.height - 5, 3)
            }
        }
    }

    Text {
        id: notice
        objectName: "feedbackNotSent"
        x: 12
        y: frame.y + frame.height + 4
        width: box.width - 24
        visible: box.notSent
        text: box.screen ? box.screen.feedbackNotSentText : ""
        font: Theme.Font.inter(12, Font.Normal)
        color: Theme.Palette.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
