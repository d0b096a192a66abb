import QtQuick
import QtQuick.Controls.Basic
import Quorvane.Theme as Theme

// The signed-in screen: a header with the two tabs, the web-app button and the settings menu;
// the push banner; the auto-apply tab or the feed with its feedback box; and the survey card
// over everything when the service asks for it.
//
// It owns the feed model (`feedModels.create`), its own controller (`feedScreens.create`) and
// the auto-apply tab's model (`tovrakModels.create`), all made when the screen is and gone with
// it. The shared services come from the popover's context; any of them may be missing (null),
// and the screen then shows and does less rather than failing.
Rectangle {
    id: root
    objectName: "notificationView"
    color: Theme.Palette.background
    implicitWidth: 400
    implicitHeight: 500

    // --- Context, each tolerated missing
    readonly property QtObject auth: typeof authService !== "undefined" ? authService : null
    readonly property QtObject push: typeof pushService !== "undefined" ? pushService : null
    readonly property QtObject updaterService: typeof updater !== "undefined" ? updater : null
    readonly property QtObject launchManager:
        typeof launchAtLogin !== "undefined" ? launchAtLogin : null
    readonly property QtObject autoApplyState:
        typeof tovrakState !== "undefined" ? tovrakState : null
    readonly property QtObject shell: typeof rootView !== "undefined" ? rootView : null

    // --- Owned for the screen's lifetime
    property QtObject viewModel: null
    property QtObject screen: null
    property QtObject tovrakVM: null

    // --- Screen state
    property string selectedTab: "notifications"
    // The switch at an appearance is not animated; a click on a tab cross-fades.
    property bool tabAnimations: false
    // Moves on at each showing, so that the cards read their ages again.
    property int appearance: 0
    property bool feedbackGlow: false
    property real glowRotation: 0
    // The list's greatest height.
    property real listMaxHeight: 350

    readonly property bool isLoading: viewModel ? viewModel.isLoading : true
    readonly property string feedError: viewModel ? viewModel.error : ""
    readonly property int jobCount: viewModel && viewModel.jobs ? viewModel.jobs.count : 0

    Component.onCompleted: {
        if (typeof feedModels !== "undefined" && feedModels)
            viewModel = feedModels.create(root)
        if (typeof feedScreens !== "undefined" && feedScreens)
            screen = feedScreens.create(root)
        if (typeof tovrakModels !== "undefined" && tovrakModels)
            tovrakVM = tovrakModels.create(root)
        // Made inside a shown popover (after sign-in): this is its first appearance. Otherwise
        // the window's showing is.
        if (root.Window.window && root.Window.window.visible)
            appear()
    }

    // Each showing of the popover is an appearance of the screen.
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (root.Window.window && root.Window.window.visible)
                root.appear()
        }
    }

    function appear() {
        tabAnimations = false
        selectedTab = screen ? screen.tabAtAppearance(selectedTab) : "tovrak"
        Qt.callLater(() => { root.tabAnimations = true })
        if (viewModel)
            viewModel.loadJobs()
        if (push && typeof push.checkAuthorizationStatus === "function")
            push.checkAuthorizationStatus()
        if (screen)
            screen.appeared()
        appearance += 1
    }

    function selectTab(tab) {
        selectedTab = tab
    }

    function highlightFeedbackBox() {
        feedbackGlow = true
        // Each downvote ends its own highlight; a second one within 2 s does not prolong it.
        if (!glowEnd.running)
            glowEnd.start()
    }

    Timer {
        id: glowEnd
        interval: 2000
        onTriggered: {
            root.feedbackGlow = false
            root.glowRotation = 0
        }
    }
    NumberAnimation on glowRotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: root.feedbackGlow
    }

    // ------------------------------------------------------------------ layout
    Column {
        id: stack
        anchors.fill: parent
        spacing: 0

        // --- Header
        Rectangle {
            id: header
            objectName: "header"
            width: parent.width
            height: headerRow.height + 20
            color: Theme.Palette.background

            Row {
                id: tabs
                x: 16
                y: 10
                spacing: 0

                TabHeader {
                    objectName: "tovrakTab"
                    animated: root.tabAnimations
                    title: "Tovrak"
                    isSelected: root.selectedTab === "tovrak"
                    statusOn: root.autoApplyState ? root.autoApplyState.enabled === true : false
                    onTapped: root.selectTab("tovrak")
                }
                TabHeader {
                    objectName: "notificationsTab"
                    animated: root.tabAnimations
                    title: "Notifications"
                    isSelected: root.selectedTab === "notifications"
                    onTapped: root.selectTab("notifications")
                }
            }
            Item {
                id: headerRow
                width: 1
                height: tabs.height
            }

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: tabs.verticalCenter
                spacing: 12

                FeedButton {
                    id: homeButton
                    objectName: "webAppButton"
                    width: 18
                    height: 18
                    accessibleName: "Open Quorvane in the browser"
                    onClicked: if (root.screen) root.screen.openWebApp()

                    FeedSymbol {
                        anchors.centerIn: parent
                        symbol: "house"
                        font: Theme.Font.inter(14, Font.Normal)
                        color: homeButton.hovered ? Theme.Palette.buttonBackground
                                                  : Theme.Palette.textSecondary
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    }
                }
                FeedButton {
                    id: settingsButton
                    objectName: "settingsButton"
                    width: 18
                    height: 18
                    accessibleName: "Settings"
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: settingsMenu.popup(settingsButton, settingsButton.width - settingsMenu.width,
                                                  settingsButton.height + 6)

                    FeedSymbol {
                        anchors.centerIn: parent
                        symbol: "gearshape"
                        font: Theme.Font.inter(14, Font.Normal)
                        color: settingsButton.hovered || settingsMenu.visible
                               ? Theme.Palette.buttonBackground : Theme.Palette.textSecondary
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    }
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.Palette.border
            }
        }

        // --- Push banner, above both tabs
        PushPermissionBanner {
            id: banner
            width: parent.width
            screen: root.screen
            push: root.push
            auth: root.auth
        }

        // --- Tab content, cross-faded
        Item {
            id: content
            width: parent.width
            height: stack.height - header.height - banner.height

            Item {
                id: tovrakContent
                objectName: "tovrakContent"
                anchors.fill: parent
                opacity: root.selectedTab === "tovrak" ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: root.tabAnimations
                    NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
                }

                Loader {
                    id: tovrakLoader
                    objectName: "tovrakLoader"
                    anchors.fill: parent
                    source: "qrc:/quorvane/autoapply/qml/TovrakStatusView.qml"
                    onLoaded: {
                        if ("viewModel" in item)
                            item.viewModel = Qt.binding(() => root.tovrakVM)
                    }
                }
            }

            Item {
                id: feedContent
                objectName: "feedContent"
                anchors.fill: parent
                opacity: root.selectedTab === "notifications" ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    enabled: root.tabAnimations
                    NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
                }

                Column {
                    anchors.fill: parent
                    spacing: 0

                    FeedbackBox {
                        id: feedbackBox
                        width: parent.width
                        screen: root.screen
                        glow: root.feedbackGlow
                        glowRotation: root.glowRotation
                    }

                    Item {
                        id: feedArea
                        objectName: "feedArea"
                        width: parent.width
                        height: parent.height - feedbackBox.height

                        JobListSkeleton {
                            width: parent.width
                            count: 6
                            visible: root.isLoading
                        }

                        // Error with Retry, for a feed with nothing to show
                        Column {
                            objectName: "feedError"
                            width: parent.width
                            height: 150
                            spacing: 12
                            topPadding: (150 - errorText.implicitHeight - retryButton.height - 12) / 2
                            visible: !root.isLoading && root.feedError.length > 0 && root.jobCount === 0

                            Text {
                                id: errorText
                                width: parent.width - 24
                                anchors.horizontalCenter: parent.horizontalCenter
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: root.feedError
                                textFormat: Text.PlainText
                                font: Theme.Font.inter(14, Font.Normal)
                                color: Theme.Palette.error
                                // The answer to a load or a Retry.
                                Accessible.role: Accessible.AlertMessage
                                Accessible.name: text
                            }
                            RetryButton {
                                id: retryButton
                                objectName: "retryButton"
                                anchors.horizontalCenter: parent.horizontalCenter
                                onClicked: if (root.viewModel) root.viewModel.loadJobs()
                            }
                        }

                        // A failed load with jobs held (offline, say) keeps them on screen: the
                        // error and Retry take one line above the list.
                        Item {
                            id: errorLine
                            objectName: "feedErrorLine"
                            width: parent.width
                            height: visible ? 30 : 0
                            visible: !root.isLoading && root.feedError.length > 0 && root.jobCount > 0
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: errorLineText.text

                            Text {
                                id: errorLineText
                                objectName: "feedErrorLineText"
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                anchors.right: retryLineButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.feedError
                                textFormat: Text.PlainText
                                font: Theme.Font.inter(12, Font.Normal)
                                color: Theme.Palette.error
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            RetryButton {
                                id: retryLineButton
                                objectName: "retryLineButton"
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                fontSize: 12
                                horizontalPadding: 10
                                verticalPadding: 3
                                onClicked: if (root.viewModel) root.viewModel.loadJobs()
                            }
                        }

                        // The list; kept alive under the placeholders so that a refresh keeps
                        // its scroll position.
                        ListView {
                            id: jobList
                            objectName: "jobList"
                            y: errorLine.height
                            width: parent.width
                            height: Math.min(root.listMaxHeight, parent.height - y, contentHeight + bottomMargin)
                            visible: !root.isLoading && root.jobCount > 0
                            clip: true
                            spacing: 6
                            topMargin: 2
                            bottomMargin: 10
                            boundsBehavior: Flickable.StopAtBounds
                            model: root.viewModel ? root.viewModel.jobs : null
                            reuseItems: false
                            Accessible.role: Accessible.List
                            Accessible.name: "Job matches"

                            ScrollBar.vertical: ScrollBar {
                                policy: jobList.contentHeight > jobList.height ? ScrollBar.AlwaysOn
                                                                               : ScrollBar.AsNeeded
                            }

                            delegate: Item {
                                id: row
                                width: jobList.width
                                height: jobCard.height

                                Component.onCompleted: if (root.viewModel) root.viewModel.loadMoreIfNeeded(model.jobId)

                                JobCard {
                                    id: jobCard
                                    x: 10
                                    width: row.width - 20
                                    screen: root.screen
                                    // Text, like every id the model hands out.
                                    jobId: model.jobId
                                    title: model.title
                                    company: model.company
                                    location: model.location
                                    salary: model.salary
                                    url: model.url
                                    logo: model.logo
                                    jobState: model.jobState
                                    notificationId: model.notificationId
                                    skills: model.skills
                                    skillCount: model.skillCount
                                    shownNotInterested: model.shownNotInterested
                                    isApplySupported: model.isApplySupported
                                    isApplied: model.isApplied
                                    applyStatus: model.applyStatus
                                    applyStepLabel: model.applyStepLabel
                                    applyNote: model.applyNote
                                    hasApplication: model.hasApplication
                                    application: model.application
                                    resumes: root.viewModel ? root.viewModel.resumes : []
                                    timeText: root.appearance >= 0 && root.viewModel
                                              ? root.viewModel.relativeTime(model.jobId) : ""

                                    onActiveFocusChanged: if (activeFocus) jobList.positionViewAtIndex(index, ListView.Contain)
                                    onOpened: if (root.viewModel) root.viewModel.markRead(jobId)
                                    onNotInterestedToggled: if (root.viewModel) root.viewModel.toggleNotInterested(jobId)
                                    onDownvoted: root.highlightFeedbackBox()
                                    onApplyRequested: (resumeId) => { if (root.viewModel) root.viewModel.apply(jobId, resumeId) }
                                    onContextMenuRequested: (x, y) => root.openContextMenu(jobCard, x, y)
                                }
                            }

                            footer: Item {
                                width: jobList.width
                                height: root.viewModel && root.viewModel.isLoadingMore ? 40 : 0
                                BusyIndicator {
                                    objectName: "loadingMore"
                                    anchors.centerIn: parent
                                    visible: parent.height > 0
                                    running: visible
                                    scale: 0.7
                                }
                            }
                        }

                        Text {
                            objectName: "emptyFeed"
                            width: parent.width
                            height: 150
                            visible: !root.isLoading && root.feedError.length === 0 && root.jobCount === 0
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: "No job matches yet. Check back soon."
                            font: Theme.Font.inter(14, Font.Normal)
                            color: Theme.Palette.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
    // ------------------------------------------------------------------ menus
    FeedMenu {
        id: settingsMenu
        objectName: "settingsMenu"

        readonly property bool canCheck:
            root.updaterService ? root.updaterService.canCheckForUpdates === true : false

        onAboutToShow: if (root.screen) root.screen.logUpdateEntry(false, canCheck)

        FeedMenuItem {
            objectName: "openAtLoginItem"
            text: "Open at Login"
            showsCheckmark: root.launchManager ? root.launchManager.isEnabled === true : false
            enabled: root.launchManager !== null
            Accessible.checkable: true
            Accessible.checked: showsCheckmark
            onTriggered: root.launchManager.toggle()
        }
        FeedMenuItem {
            objectName: "checkForUpdatesItem"
            text: "Check for Updates..."
            enabled: settingsMenu.canCheck
            onTriggered: {
                if (root.screen)
                    root.screen.logUpdateEntry(true, settingsMenu.canCheck)
                if (root.updaterService)
                    root.updaterService.checkForUpdates()
            }
        }
        FeedMenuSeparator {}
        FeedMenuItem {
            objectName: "logOutItem"
            text: "Log Out"
            enabled: !(root.auth && root.auth.isSigningOut)
            onTriggered: if (root.shell) root.shell.logOut()
        }
        FeedMenuItem {
            objectName: "quitItem"
            text: "Quit Quorvane"
            onTriggered: if (root.shell) root.shell.quit()
        }
    }

    // The card whose context menu is open.
    property Item contextCard: null

    function openContextMenu(card, x, y) {
        contextCard = card
        contextMenu.popup(card, x, y)
    }

    FeedMenu {
        id: contextMenu
        objectName: "cardContextMenu"

        FeedMenuItem {
            text: "Open in Browser"
            onTriggered: {
                const card = root.contextCard
                if (!card)
                    return
                if (root.screen)
                    root.screen.openJobInBrowser(card.jobId, card.url, card.company)
                if (root.viewModel)
                    root.viewModel.markRead(card.jobId)
            }
        }
        FeedMenuItem {
            text: "Copy Link"
            onTriggered: {
                const card = root.contextCard
                if (card && root.screen)
                    root.screen.copyJobLink(card.jobId, card.url, card.company)
            }
        }
        FeedMenuSeparator {}
        FeedMenuItem {
            text: root.contextCard && root.contextCard.shownNotInterested ? "Undo Not Interested"
                                                                         : "Not Interested"
            onTriggered: {
                const card = root.contextCard
                if (card && root.viewModel)
                    root.viewModel.toggleNotInterested(card.jobId)
            }
        }
    }

    // ------------------------------------------------------------------ survey
    Loader {
        id: surveyLoader
        objectName: "surveyLoader"
        anchors.fill: parent
        z: 10
        active: root.screen !== null && root.screen.showSurvey
        // A modal pop-up, so that the keyboard stays in the card while it is up.
        sourceComponent: Popup {
            id: surveyPopup
            parent: root
            x: 0
            y: 0
            width: root.width
            height: root.height
            padding: 0
            modal: true
            dim: false
            focus: true
            closePolicy: Popup.NoAutoClose
            background: null
            Component.onCompleted: open()

            contentItem: SurveyView {
                id: surveyView
                focus: true
                survey: root.screen ? root.screen.createSurvey(surveyView) : null

                Connections {
                    target: surveyView.survey
                    function onCompleted() {
                        if (root.screen)
                            root.screen.completeSurvey()
                    }
                }
            }
        }
    }
}
