import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The in-feed survey over a dimmed screen: a yes/no question from the service, then optional
// feedback. Everything it shows and does is its SurveyController's (`survey`); the screen
// removes the card when the controller says `completed`.
FocusScope {
    id: view
    objectName: "surveyView"

    property QtObject survey: null
    readonly property bool onQuestion: !survey || survey.step === "question"

    // The keyboard starts on the step's first control.
    onOnQuestionChanged: {
        Qt.callLater(focusStep)
        Qt.callLater(cardFlick.keepEndInView)
    }
    Component.onCompleted: Qt.callLater(focusStep)
    function focusStep() {
        (onQuestion ? yesButton : surveyEdit).forceActiveFocus()
    }

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(42 / 255, 35 / 255, 42 / 255, 0.5)

        // The dimming takes the clicks meant for what lies under it.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
    }

    // Two soft shadows under the card.
    Rectangle {
        x: cardBox.x - 2
        y: cardBox.y + 10
        width: cardBox.width + 4
        height: cardBox.height
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        x: cardBox.x
        y: cardBox.y + 6
        width: cardBox.width
        height: cardBox.height
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.12)
    }

    Rectangle {
        id: cardBox
        objectName: "surveyCard"
        anchors.centerIn: parent
        width: 340
        // A card taller than the popover (a long question, an error) scrolls inside it.
        height: Math.min(column.implicitHeight, view.height - 16)
        radius: 5
        color: Theme.Palette.background
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: view.survey ? view.survey.title : "Quick question"

        Flickable {
          id: cardFlick
          anchors.fill: parent
          contentWidth: width
          contentHeight: column.implicitHeight
          boundsBehavior: Flickable.StopAtBounds
          interactive: contentHeight > height
          // When it does not fit, the feedback step keeps its message and buttons in view.
          function keepEndInView() {
              if (!view.onQuestion)
                  contentY = Math.max(0, contentHeight - height)
          }
          onContentHeightChanged: keepEndInView()
          onHeightChanged: keepEndInView()

        Column {
            id: column
            width: parent.width
            spacing: 16

            Item { width: 1; height: 24 - column.spacing }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 56
                radius: 28
                color: Theme.Palette.accentLight
                Text {
                    anchors.centerIn: parent
                    text: view.survey ? view.survey.icon : "📊"
                    font: Theme.Font.inter(28, Font.Normal)
                }
            }
            Text {
                x: 24
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.survey ? view.survey.title : "Quick question"
                font: Theme.Font.inter(20, Font.Bold)
                color: Theme.Palette.textPrimary
            }
            Text {
                x: 24
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.survey ? view.survey.subtitle : ""
                font: Theme.Font.inter(14, Font.Normal)
                color: Theme.Palette.textSecondary
            }

            // --- Question step
            Text {
                objectName: "surveyQuestion"
                visible: view.onQuestion
                x: 24
                width: parent.width - 48
                topPadding: 8 - column.spacing > 0 ? 8 - column.spacing : 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.survey ? view.survey.question : ""
                textFormat: Text.PlainText
                font: Theme.Font.inter(16, Font.DemiBold)
                color: Theme.Palette.textPrimary
            }
            Row {
                visible: view.onQuestion
                x: 24
                width: parent.width - 48
                spacing: 12

                FeedButton {
                    id: yesButton
                    objectName: "surveyYes"
                    width: (parent.width - 12) / 2
                    height: yesText.implicitHeight + 24
                    accessibleName: "Yes"
                    onClicked: if (view.survey) view.survey.selectAnswer("yes")

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: yesButton.hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    }
                    Text {
                        id: yesText
                        anchors.centerIn: parent
                        text: "Yes"
                        font: Theme.Font.inter(15, Font.DemiBold)
                        color: Theme.Palette.buttonText
                    }
                }
                FeedButton {
                    id: noButton
                    objectName: "surveyNo"
                    width: (parent.width - 12) / 2
                    height: noText.implicitHeight + 24
                    accessibleName: "Not yet"
                    onClicked: if (view.survey) view.survey.selectAnswer("no")

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: noButton.hovered ? Theme.Palette.accent : Theme.Palette.border
                        Behavior on border.color { ColorAnimation { duration: 150 } }
                    }
                    Text {
                        id: noText
                        anchors.centerIn: parent
                        text: "Not yet"
                        font: Theme.Font.inter(15, Font.DemiBold)
                        color: Theme.Palette.textPrimary
                    }
                }
            }

            // --- Feedback step
            Column {
                visible: !view.onQuestion
                x: 24
                width: parent.width - 48
                spacing: 4

                Rectangle {
                    width: parent.width
                    height: 80 + 16
                    radius: 4
                    color: Theme.Palette.background
                    border.width: 1
                    border.color: surveyEdit.activeFocus ? Theme.Palette.accent : Theme.Palette.border

                    Flickable {
                        id: surveyFlick
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true
                        contentHeight: surveyEdit.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds

                        TextArea.flickable: TextArea {
                            id: surveyEdit
                            objectName: "surveyFeedback"
                            padding: 7
                            text: view.survey ? view.survey.feedback : ""
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font: Theme.Font.inter(14, Font.Normal)
                            color: Theme.Palette.textPrimary
                            selectionColor: Theme.Palette.accent
                            selectedTextColor: Theme.Palette.buttonText
                            background: null
                            Accessible.name: "Feedback (optional)"
                            onTextChanged: if (view.survey && text !== view.survey.feedback) view.survey.feedback = text
                            Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                            Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                        }
                    }
                    Text {
                        x: 12
                        y: 12 - 4
                        width: parent.width - 24
                        wrapMode: Text.Wrap
                        visible: surveyEdit.length === 0
                        text: view.survey ? view.survey.placeholder : ""
                        font: Theme.Font.inter(14, Font.Normal)
                        color: Qt.rgba(168 / 255, 158 / 255, 168 / 255, 0.7)
                    }
                }
                Text {
                    objectName: "surveyCounter"
                    anchors.right: parent.right
                    text: view.survey ? view.survey.counterText : "0/2000"
                    font: Theme.Font.inter(11, Font.Normal)
                    color: Qt.rgba(168 / 255, 158 / 255, 168 / 255, 0.7)
                }
            }
            Text {
                objectName: "surveyError"
                visible: !view.onQuestion && text.length > 0
                x: 24
                width: parent.width - 48
                wrapMode: Text.Wrap
                text: view.survey ? view.survey.error : ""
                textFormat: Text.PlainText
                font: Theme.Font.inter(13, Font.Normal)
                color: Theme.Palette.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Row {
                visible: !view.onQuestion
                x: 24
                width: parent.width - 48
                spacing: 12
                readonly property bool withSkip: view.survey ? view.survey.canSkip : false

                FeedButton {
                    id: skipButton
                    objectName: "surveySkip"
                    visible: parent.withSkip
                    width: (parent.width - 12) / 2
                    height: skipText.implicitHeight + 24
                    accessibleName: "Skip"
                    onClicked: if (view.survey) view.survey.skip()

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: skipButton.hovered ? Theme.Palette.textSecondary : Theme.Palette.border
                    }
                    Text {
                        id: skipText
                        anchors.centerIn: parent
                        text: "Skip"
                        font: Theme.Font.inter(15, Font.DemiBold)
                        color: Theme.Palette.textSecondary
                    }
                }
                FeedButton {
                    id: submitButton
                    objectName: "surveySubmit"
                    readonly property bool submitting: view.survey ? view.survey.isSubmitting : false
                    width: parent.withSkip ? (parent.width - 12) / 2 : parent.width
                    height: submitText.implicitHeight + 24
                    enabled: !submitting
                    opacity: 1
                    accessibleName: submitting ? "Submitting" : "Submit"
                    onClicked: if (view.survey) view.survey.submit()

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: submitButton.submitting ? Qt.rgba(42 / 255, 35 / 255, 42 / 255, 0.6)
                             : submitButton.hovered ? Theme.Palette.accentHover
                             : Theme.Palette.buttonBackground
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: submitButton.submitting
                            running: visible
                            width: 14
                            height: 14
                            padding: 0
                            palette.dark: Theme.Palette.buttonText
                        }
                        Text {
                            id: submitText
                            anchors.verticalCenter: parent.verticalCenter
                            text: submitButton.submitting ? "Submitting..." : "Submit"
                            font: Theme.Font.inter(15, Font.DemiBold)
                            color: Theme.Palette.buttonText
                        }
                    }
                }
            }
            Item { width: 1; height: 24 - column.spacing }
        }
        }
    }
}
