import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// One job of the feed: logo, title and company, location, skills, the auto-apply badge, and a
// bottom row of salary, downvote/undo, share, age and the apply area. What the apply area
// shows and every action that leaves the card are decided in C++ (`screen`, the screen's
// FeedScreenController, and the feed model through the list's signals); hover, "Copied" and
// the animations are the card's own.
Item {
    id: card

    // --- Inputs from the list (the feed model's roles)
    property QtObject screen: null
    // Ids are decimal text, as the model hands them out: a QML number would round ids past 2^53,
    // and an int cuts them at 2^31.
    property string jobId
    property string title
    property string company
    property string location
    property string salary
    property string url
    property string logo
    property string jobState: "unread"
    property string notificationId // "" when the job came without one
    property var skills: []
    property int skillCount: 0
    property bool shownNotInterested: false
    property bool isApplySupported: false
    property bool isApplied: false
    property string applyStatus
    property string applyStepLabel
    property string applyNote
    property bool hasApplication: false
    property var application: ({})
    property var resumes: []
    property string timeText

    // --- What the card reports
    signal opened()
    signal notInterestedToggled()
    signal downvoted()
    signal applyRequested(var resumeId) // the resume's id as text, or null for none
    signal contextMenuRequested(real x, real y)

    // --- The card's own state
    readonly property bool isHovered: cardHover.hovered
    property bool shareCopied: false
    readonly property bool isUnread: jobState === "unread"

    readonly property var applyChoice: screen
        ? screen.applyArea(hasApplication, applyStatus, isApplied, isApplySupported,
                           resumes ? resumes.length : 0)
        : ({ area: "none", outcomeText: "", showsNoteTooltip: false })
    readonly property var skillsLine: screen ? screen.skillsRow(skills || [], skillCount)
                                             : ({ chips: [], moreText: "" })
    readonly property var badgeLook: screen && hasApplication ? screen.applicationBadge(application)
                                                              : ({})

    implicitWidth: 380
    implicitHeight: content.implicitHeight + 24
    opacity: shownNotInterested ? 0.5 : 1

    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + company
    Accessible.description: location
    Accessible.onPressAction: card.open()
    Keys.onReturnPressed: card.open()
    Keys.onEnterPressed: card.open()
    Keys.onSpacePressed: card.open()
    Keys.onMenuPressed: card.contextMenuRequested(24, 24)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            card.contextMenuRequested(24, 24)
            event.accepted = true
        }
    }

    function open() {
        if (screen)
            screen.jobOpened(jobId, company)
        card.opened()
    }

    function downvote() {
        const wasNotInterested = shownNotInterested
        if (screen)
            screen.jobDownvoted(jobId, notificationId, company, title, wasNotInterested)
        card.notInterestedToggled()
        if (!wasNotInterested)
            card.downvoted()
    }

    function share() {
        if (screen)
            screen.shareJob(jobId, url, company)
    }

    Connections {
        target: card.screen
        ignoreUnknownSignals: true
        function onShareFinished(sharedJobId, copied) {
            if (sharedJobId !== card.jobId || !copied)
                return
            card.shareCopied = true
            copiedReset.restart()
        }
    }
    Timer {
        id: copiedReset
        interval: 2000
        onTriggered: card.shareCopied = false
    }

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    // --- Frame: two soft shadows, the background, the unread bar
    Rectangle {
        x: 0
        y: 4
        width: card.width
        height: card.height
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.04)
    }
    Rectangle {
        x: 0
        y: 2
        width: card.width
        height: card.height
        radius: 4
        color: Qt.rgba(0, 0, 0, card.isHovered ? 0.06 : 0.04)
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 3
        color: {
            if (card.jobState === "active")
                return card.isHovered ? Theme.Palette.fillSubtle
                                      : Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0.5)
            return card.isHovered ? Theme.Palette.hoverBackground : Theme.Palette.background
        }
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        objectName: "unreadBar"
        visible: card.isUnread && !card.shownNotInterested
        width: 3
        height: card.height
        radius: 1.5
        color: Theme.Palette.accent
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        visible: card.activeFocus
        color: "transparent"
        radius: 5
        border.color: Theme.Palette.accent
        border.width: 1.5
    }

    HoverHandler {
        id: cardHover
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                card.contextMenuRequested(mouse.x, mouse.y)
            else
                card.open()
        }
    }

    // --- Content
    Row {
        id: content
        x: 14
        y: 12
        width: card.width - 28
        spacing: 14

        Item {
            width: 40
            height: 40
            clip: true

            LogoPlaceholder {
                anchors.fill: parent
                initial: card.screen ? card.screen.companyInitial(card.company) : ""
                visible: logoLoader.status !== Loader.Ready
            }
            Loader {
                id: logoLoader
                anchors.fill: parent
                source: "JobLogo.qml"
                onLoaded: {
                    item.initial = Qt.binding(() => card.screen ? card.screen.companyInitial(card.company) : "")
                    item.url = Qt.binding(() => card.logo)
                }
            }
        }

        Column {
            id: textColumn
            width: content.width - 40 - 14
            spacing: 4

            Text {
                objectName: "titleLine"
                width: parent.width
                text: card.title + " | " + card.company
                textFormat: Text.PlainText
                font: Theme.Font.inter(14, Font.Medium)
                color: Theme.Palette.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                width: parent.width
                text: card.location
                textFormat: Text.PlainText
                font: Theme.Font.inter(12, Font.Normal)
                color: Theme.Palette.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                visible: text.length > 0
            }
            Row {
                objectName: "skillsRow"
                width: parent.width
                spacing: 4
                clip: true
                visible: card.skills && card.skills.length > 0

                Repeater {
                    model: card.skillsLine.chips
                    Rectangle {
                        required property string modelData
                        width: Math.min(chipText.implicitWidth + 12, textColumn.width)
                        height: chipText.implicitHeight + 4
                        radius: 3
                        color: Qt.rgba(209 / 255, 214 / 255, 211 / 255, 0.5)

                        Text {
                            id: chipText
                            x: 6
                            width: parent.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font: Theme.Font.inter(10, Font.Medium)
                            color: Theme.Palette.textPrimary
                            elide: Text.ElideRight
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: card.skillsLine.moreText
                    font: Theme.Font.inter(10, Font.Medium)
                    color: Theme.Palette.textSecondary
                }
            }
            ApplicationBadgeView {
                objectName: "applicationBadge"
                visible: card.hasApplication
                label: card.badgeLook.label || ""
                badgeColor: card.badgeLook.color || Theme.Palette.accent
            }

            // Bottom row: salary, flexible space, downvote, share, age, apply area
            Item {
                width: parent.width
                height: 22

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, actions.x - 4)
                    text: card.salary
                    textFormat: Text.PlainText
                    font: Theme.Font.inter(12, Font.Normal)
                    color: Theme.Palette.textSecondary
                    elide: Text.ElideRight
                }

                Row {
                    id: actions
                    anchors.right: parent.right
                    height: 22
                    spacing: 6

                    FeedButton {
                        id: downvoteButton
                        objectName: "downvoteButton"
                        width: 22
                        height: 22
                        accessibleName: card.shownNotInterested ? "Undo not interested" : "Not interested"
                        onClicked: card.downvote()

                        FeedSymbol {
                            anchors.centerIn: parent
                            symbol: card.shownNotInterested ? "undo" : "xmark"
                            font: Theme.Font.inter(11, Font.Medium)
                            color: !card.shownNotInterested && downvoteButton.hovered
                                   ? Theme.Palette.error : Theme.Palette.textSecondary
                        }
                    }

                    FeedButton {
                        id: shareButton
                        objectName: "shareButton"
                        width: Math.max(shareSymbol.width, copiedText.implicitWidth)
                               + (card.shareCopied ? 12 : 10)
                        height: 22
                        accessibleName: card.shareCopied ? "Link copied" : "Share"

                        onClicked: card.share()

                        Rectangle {
                            anchors.fill: parent
                            radius: 4
                            color: "transparent"
                            border.width: 1
                            border.color: card.shareCopied ? Theme.Palette.accent : Theme.Palette.border
                        }
                        FeedSymbol {
                            id: shareSymbol
                            anchors.centerIn: parent
                            symbol: "share"
                            font: Theme.Font.inter(10, Font.Medium)
                            color: shareButton.hovered ? Theme.Palette.accent : Theme.Palette.textSecondary
                            opacity: card.shareCopied ? 0 : 1
                            Behavior on opacity { NumberAnimation { duration: 150 } }
                        }
                        Text {
                            id: copiedText
                            anchors.centerIn: parent
                            text: "Copied"
                            font: Theme.Font.inter(8, Font.Medium)
                            color: Theme.Palette.accent
                            opacity: card.shareCopied ? 1 : 0
                            visible: opacity > 0
                            Behavior on opacity { NumberAnimation { duration: 150 } }
                        }
                    }

                    Rectangle {
                        objectName: "timePill"
                        width: timeRow.implicitWidth + 16
                        height: 22
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.Palette.border

                        Row {
                            id: timeRow
                            anchors.centerIn: parent
                            spacing: 3

                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: card.isUnread
                                width: 5
                                height: 5
                                radius: 2.5
                                color: Theme.Palette.accent
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.timeText
                                font: Theme.Font.dmMono(10, Font.Normal)
                                color: Theme.Palette.textSecondary
                            }
                        }
                    }

                    // The apply area
                    Loader {
                        objectName: "applyArea"
                        property string area: card.applyChoice.area
                        anchors.verticalCenter: parent.verticalCenter
                        active: area !== "none"
                        visible: active
                        sourceComponent: {
                            switch (area) {
                            case "applied":
                                return appliedPill
                            case "outcome":
                                return outcomePill
                            case "progress":
                                return progressPill
                            case "applyButton":
                            case "resumeMenu":
                                return applyButton
                            default:
                                return null
                            }
                        }
                    }
                }
            }
        }
    }

    // --- Apply area parts
    component Pill: Rectangle {
        id: pill
        default property alias content: pillRow.data
        property color foreground: Theme.Palette.buttonBackground
        property real rowSpacing: 2
        implicitWidth: pillRow.implicitWidth + 12
        implicitHeight: 22
        radius: 4
        border.width: 1

        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: pill.rowSpacing
        }
    }

    Component {
        id: appliedPill
        Pill {
            objectName: "appliedPill"
            color: Theme.Palette.accentLight
            border.color: Theme.Palette.border
            Accessible.role: Accessible.StaticText
            Accessible.name: "Applied"
            Accessible.description: card.applyNote

            HoverHandler { id: appliedHover }
            // The service's note, as plain text.
            Theme.AppToolTip {
                id: noteTip
                visible: appliedHover.hovered && card.applyChoice.showsNoteTooltip
                         && card.applyNote.length > 0
                text: card.applyNote
                contentItem: Text {
                    text: noteTip.text
                    textFormat: Text.PlainText
                    font: noteTip.font
                    color: Theme.Palette.buttonText
                    wrapMode: Text.Wrap
                }
            }

            FeedSymbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "checkmark"
                font: Theme.Font.inter(6, Font.Bold)
                color: Theme.Palette.buttonBackground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "APPLIED"
                font: Theme.Font.dmMono(7, Font.Medium)
                color: Theme.Palette.buttonBackground
            }
        }
    }

    Component {
        id: outcomePill
        Pill {
            id: outcome
            objectName: "outcomePill"
            readonly property string label: card.applyChoice.outcomeText
            readonly property color tone: label === "FAILED" ? Theme.Palette.error
                                                             : Theme.Palette.textSecondary
            color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)
            border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.2)
            Accessible.role: Accessible.StaticText
            Accessible.name: label

            FeedSymbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                font: Theme.Font.inter(6, Font.Bold)
                color: outcome.tone
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: outcome.label
                font: Theme.Font.dmMono(7, Font.Medium)
                color: outcome.tone
            }
        }
    }

    Component {
        id: progressPill
        Pill {
            objectName: "progressPill"
            rowSpacing: 4
            color: Theme.Palette.accentLight
            border.color: Theme.Palette.border
            Accessible.role: Accessible.ProgressBar
            Accessible.name: progressText.text

            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                padding: 0
                running: card.visible
                palette.dark: Theme.Palette.buttonBackground
            }
            Text {
                id: progressText
                anchors.verticalCenter: parent.verticalCenter
                text: card.applyStepLabel.length > 0 ? card.applyStepLabel : "Queuing..."
                textFormat: Text.PlainText
                font: Theme.Font.dmMono(7, Font.Medium)
                color: Theme.Palette.buttonBackground
            }
        }
    }

    Component {
        id: applyButton
        FeedButton {
            id: button
            objectName: "applyButton"
            readonly property bool withMenu: card.applyChoice.area === "resumeMenu"
            implicitWidth: applyRow.implicitWidth + 14
            implicitHeight: applyRow.implicitHeight + 6
            accessibleName: withMenu ? "Apply for me, choose a resume" : "Apply for me"
            Accessible.role: withMenu ? Accessible.ButtonMenu : Accessible.Button

            onClicked: {
                if (!withMenu) {
                    const first = card.resumes && card.resumes.length > 0 ? card.resumes[0].id : null
                    card.applyRequested(first)
                    return
                }
                resumeMenu.popup(button, 0, button.height)
            }

            Rectangle {
                anchors.fill: parent
                radius: 4
                color: button.hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
            Row {
                id: applyRow
                anchors.centerIn: parent
                spacing: 4

                FeedSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "bolt"
                    font: Theme.Font.inter(9, Font.Bold)
                    color: Theme.Palette.buttonText
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Text {
                        text: "APPLY"
                        font: card.spaced(Theme.Font.dmMono(7, Font.DemiBold), 0.3)
                        color: Theme.Palette.buttonText
                        lineHeight: 0.9
                    }
                    Text {
                        text: "FOR ME"
                        font: card.spaced(Theme.Font.dmMono(7, Font.DemiBold), 0.3)
                        color: Theme.Palette.buttonText
                        lineHeight: 0.9
                    }
                }
            }

            FeedMenu {
                id: resumeMenu
                objectName: "resumeMenu"

                Instantiator {
                    model: button.withMenu ? card.resumes : []
                    delegate: FeedMenuItem {
                        required property var modelData
                        text: modelData.title
                        detail: modelData.is_default ? "default" : ""
                        onTriggered: card.applyRequested(modelData.id)
                    }
                    onObjectAdded: (index, object) => resumeMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => resumeMenu.removeItem(object)
                }
            }
        }
    }
}
