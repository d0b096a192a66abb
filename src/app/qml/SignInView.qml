import QtQuick
import Quorvane.Theme as Theme

// The sign-in screen: the e-mail step (address, Google, Apple) and the code step. Its state and
// operations live in a SignInController made for each showing of the screen by
// `signInControllers` from the popover's context; the error text is the session's, and the
// keyring's reason (when the saved sign-in could not be read) comes from `keyringNotice`.
// Always the light appearance: every colour is a fixed palette entry.
Rectangle {
    id: root
    objectName: "signInView"
    color: Theme.Palette.background
    implicitWidth: 400
    implicitHeight: content.implicitHeight

    // Without the controller's factory (views shown on a fake session) the screen is drawn
    // with empty fields and its buttons do nothing.
    property QtObject controller: inert
    readonly property QtObject c: controller

    Component.onCompleted: {
        if (typeof signInControllers !== "undefined" && signInControllers)
            controller = signInControllers.create(root)
        Qt.callLater(focusStepField)
    }

    // The field of the step on show takes the keyboard, so that typing never edits the hidden
    // step's field (a code appended to the address).
    readonly property bool codeStepShown: c.isCodeStep
    onCodeStepShownChanged: Qt.callLater(focusStepField)
    function focusStepField() {
        (c.isCodeStep ? codeField : emailField).forceActiveFocus()
    }

    QtObject {
        id: inert
        property string email
        property string code
        readonly property bool isCodeStep: false
        readonly property string title: "Sign in to your account"
        readonly property bool isSubmitting: false
        readonly property bool canVerify: false
        readonly property real resendCooldown: 0
        readonly property bool canResend: true
        readonly property string resendText: "Didn't receive a code? Resend"
        readonly property string error:
            typeof authService !== "undefined" && authService ? authService.error : ""
        readonly property bool errorAnswersAction: false
        function emailSubmit() {}
        function submitEmail() {}
        function verify() {}
        function verifySubmit() {}
        function resendCode() {}
        function backToEmail() {}
        function signInWithGoogle() {}
        function signInWithApple() {}
    }

    function spaced(font, spacing) {
        font.letterSpacing = spacing
        return font
    }

    readonly property font captionFont: Theme.Font.inter(14, Font.Normal)
    readonly property font labelFont: Theme.Font.inter(14, Font.Medium)
    readonly property font buttonFont: spaced(Theme.Font.dmMono(12, Font.Medium), 1.2)

    Column {
        id: content
        width: root.width
        spacing: 0

        // --- Header: lock-up and step title
        Rectangle {
            width: parent.width
            height: header.implicitHeight + 24 + 16
            color: Theme.Palette.hoverBackground

            Column {
                id: header
                y: 24
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/quorvane/images/QuorvaneLockup.svg"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Quorvane"
                }
                Text {
                    objectName: "stepTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.c.title
                    font: root.captionFont
                    color: Theme.Palette.textSecondary
                }
            }
        }

        // --- Step content
        Item {
            width: parent.width
            height: steps.implicitHeight + 20 + 24

            Column {
                id: steps
                x: 24
                y: 20
                width: parent.width - 48
                spacing: 16

                // Why no saved sign-in came back: the keyring could not be read at start.
                Text {
                    objectName: "keyringReason"
                    width: parent.width
                    visible: text.length > 0
                    text: typeof keyringNotice !== "undefined" && keyringNotice
                          ? keyringNotice.signInReason : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: root.captionFont
                    color: Theme.Palette.warning
                    // Already there when the screen opens, so read in order rather than announced.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                // The e-mail step
                Column {
                    objectName: "emailStep"
                    width: parent.width
                    spacing: 16
                    visible: !root.c.isCodeStep

                    Column {
                        width: parent.width
                        spacing: 6

                        Text {
                            text: "Email address"
                            font: root.labelFont
                            color: Theme.Palette.textPrimary
                        }
                        Rectangle {
                            width: parent.width
                            height: emailField.implicitHeight + 20
                            color: Theme.Palette.surface
                            radius: 4
                            border.color: Theme.Palette.border
                            border.width: 2

                            SignInSymbol {
                                id: envelope
                                x: (40 - width) / 2
                                anchors.verticalCenter: parent.verticalCenter
                                name: "envelope"
                                font: root.captionFont
                                color: Theme.Palette.textSecondary
                            }
                            Text {
                                anchors.fill: emailField
                                verticalAlignment: Text.AlignVCenter
                                visible: emailField.text.length === 0
                                text: "you@example.com"
                                font: root.captionFont
                                color: Theme.Palette.textSecondary
                            }
                            TextInput {
                                id: emailField
                                objectName: "emailField"
                                x: 40
                                width: parent.width - 40
                                anchors.verticalCenter: parent.verticalCenter
                                clip: true
                                text: root.c.email
                                font: root.captionFont
                                color: Theme.Palette.textPrimary
                                selectionColor: Theme.Palette.accent
                                selectedTextColor: Theme.Palette.buttonText
                                enabled: !root.c.isSubmitting
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                Accessible.role: Accessible.EditableText
                                Accessible.name: "Email address"
                                onTextEdited: root.c.email = text
                                onAccepted: root.c.emailSubmit()
                            }
                        }
                    }

                    Text {
                        objectName: "signInError"
                        width: parent.width
                        visible: text.length > 0
                        text: root.c.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: root.captionFont
                        color: Theme.Palette.error
                        // Announced when it answers what the user did; a notice the screen
                        // opened with is read as text.
                        Accessible.role: root.c.errorAnswersAction ? Accessible.AlertMessage
                                                                   : Accessible.StaticText
                        Accessible.name: text
                    }

                    SignInButton {
                        objectName: "continueWithEmailButton"
                        width: parent.width
                        accessibleName: "CONTINUE WITH EMAIL"
                        enabled: !root.c.isSubmitting
                        color: root.c.isSubmitting ? Theme.Palette.textSecondary
                             : hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground
                        onClicked: root.c.submitEmail()

                        Text {
                            id: emailLabel
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.c.isSubmitting
                            text: "CONTINUE WITH EMAIL"
                            font: root.buttonFont
                            color: Theme.Palette.buttonText
                        }
                        SignInSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.c.isSubmitting
                            name: "arrow.right"
                            font: root.buttonFont
                            color: Theme.Palette.buttonText
                        }
                        AppSpinner {
                            objectName: "emailSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.c.isSubmitting
                            width: height
                            height: emailLabel.implicitHeight
                            scale: 0.8
                            color: Theme.Palette.buttonText
                        }
                    }

                    Row {
                        width: parent.width
                        topPadding: 4
                        bottomPadding: 4
                        spacing: 12

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: (parent.width - orText.width - 24) / 2
                            height: 1
                            color: Theme.Palette.fillSubtle
                        }
                        Text {
                            id: orText
                            text: "OR"
                            font: root.buttonFont
                            color: Theme.Palette.textSecondary
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: (parent.width - orText.width - 24) / 2
                            height: 1
                            color: Theme.Palette.fillSubtle
                        }
                    }

                    SignInButton {
                        objectName: "continueWithGoogleButton"
                        width: parent.width
                        accessibleName: "CONTINUE WITH GOOGLE"
                        enabled: !root.c.isSubmitting
                        color: Theme.Palette.surface
                        outline: Theme.Palette.border
                        outlineWidth: 2
                        opacity: hovered ? 0.9 : 1.0
                        onClicked: root.c.signInWithGoogle()

                        GoogleLogo {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "CONTINUE WITH GOOGLE"
                            font: root.buttonFont
                            color: Theme.Palette.textPrimary
                        }
                    }

                    SignInButton {
                        objectName: "continueWithAppleButton"
                        width: parent.width
                        accessibleName: "CONTINUE WITH APPLE"
                        enabled: !root.c.isSubmitting
                        color: "black"
                        opacity: hovered ? 0.9 : 1.0
                        onClicked: root.c.signInWithApple()

                        SignInSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "apple.logo"
                            font: Theme.Font.inter(16, Font.Medium)
                            color: Theme.Palette.buttonText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "CONTINUE WITH APPLE"
                            font: root.buttonFont
                            color: Theme.Palette.buttonText
                        }
                    }
                }

                // The code step
                Column {
                    objectName: "codeStep"
                    width: parent.width
                    spacing: 16
                    visible: root.c.isCodeStep

                    Item {
                        objectName: "backToEmailButton"
                        width: parent.width
                        height: backRow.implicitHeight
                        opacity: backHover.hovered ? 0.7 : 1.0
                        Accessible.role: Accessible.Button
                        Accessible.name: "Back to email"
                        Accessible.onPressAction: root.c.backToEmail()

                        Row {
                            id: backRow
                            spacing: 4

                            SignInSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.left"
                                font: Theme.Font.inter(12, Font.Normal)
                                color: Theme.Palette.accent
                            }
                            Text {
                                text: "Back to email"
                                font: root.labelFont
                                color: Theme.Palette.accent
                            }
                        }
                        HoverHandler {
                            id: backHover
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: root.c.backToEmail()
                        }
                    }

                    Rectangle {
                        objectName: "codeNotice"
                        width: parent.width
                        height: (oneLine ? Math.max(noticeWords.height, noticeEmail.height)
                                         : noticeWords.height + noticeEmail.height) + 24
                        radius: 4
                        color: Theme.Palette.accentLight
                        // The two runs read as the one sentence they show.
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: noticeWords.text + noticeEmail.text

                        // Two runs instead of rich text: the address is the user's own input
                        // and is never read as markup. They share a line when both fit; else
                        // the address goes under the words, broken anywhere if it must, as
                        // one wrapping text would break it (an address has no spaces).
                        readonly property real room: width - 24
                        readonly property bool oneLine:
                            noticeWords.implicitWidth + noticeEmail.implicitWidth <= room

                        Text {
                            id: noticeWords
                            x: parent.oneLine ? (parent.width - implicitWidth - noticeEmail.width) / 2
                                              : (parent.width - implicitWidth) / 2
                            y: 12
                            text: "Code sent to "
                            font: root.captionFont
                            color: Theme.Palette.textPrimary
                        }
                        Text {
                            id: noticeEmail
                            objectName: "noticeEmail"
                            x: parent.oneLine ? noticeWords.x + noticeWords.implicitWidth
                                              : (parent.width - width) / 2
                            y: parent.oneLine ? 12 : 12 + noticeWords.height
                            width: Math.min(implicitWidth, parent.room)
                            text: root.c.email
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            horizontalAlignment: Text.AlignHCenter
                            font: Theme.Font.inter(14, Font.DemiBold)
                            color: Theme.Palette.textPrimary
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 6

                        Text {
                            text: "Verification code"
                            font: root.labelFont
                            color: Theme.Palette.textPrimary
                        }
                        Rectangle {
                            width: parent.width
                            height: codeField.implicitHeight + 20
                            color: Theme.Palette.surface
                            radius: 4
                            border.color: Theme.Palette.border
                            border.width: 2

                            Text {
                                anchors.fill: codeField
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                visible: codeField.text.length === 0
                                text: "123456"
                                font: Theme.Font.dmMono(20, Font.Normal)
                                color: Theme.Palette.textSecondary
                            }
                            TextInput {
                                id: codeField
                                objectName: "codeField"
                                x: 16
                                width: parent.width - 32
                                anchors.verticalCenter: parent.verticalCenter
                                clip: true
                                horizontalAlignment: TextInput.AlignHCenter
                                text: root.c.code
                                font: root.spaced(Theme.Font.dmMono(20, Font.Normal), 8)
                                color: Theme.Palette.textPrimary
                                selectionColor: Theme.Palette.accent
                                selectedTextColor: Theme.Palette.buttonText
                                Accessible.role: Accessible.EditableText
                                Accessible.name: "Verification code"
                                onTextEdited: root.c.code = text
                                onAccepted: root.c.verifySubmit()
                            }
                        }
                    }

                    Text {
                        objectName: "codeStepError"
                        width: parent.width
                        visible: text.length > 0
                        text: root.c.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: root.captionFont
                        color: Theme.Palette.error
                        // Announced when it answers what the user did; a notice the screen
                        // opened with is read as text.
                        Accessible.role: root.c.errorAnswersAction ? Accessible.AlertMessage
                                                                   : Accessible.StaticText
                        Accessible.name: text
                    }

                    SignInButton {
                        objectName: "verifyCodeButton"
                        width: parent.width
                        accessibleName: "VERIFY CODE"
                        enabled: root.c.canVerify
                        color: !root.c.canVerify ? Theme.Palette.textSecondary
                             : hovered ? Theme.Palette.accentHover : Theme.Palette.buttonBackground
                        onClicked: root.c.verify()

                        Text {
                            id: verifyLabel
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.c.isSubmitting
                            text: "VERIFY CODE"
                            font: root.buttonFont
                            color: Theme.Palette.buttonText
                        }
                        SignInSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.c.isSubmitting
                            name: "arrow.right"
                            font: root.buttonFont
                            color: Theme.Palette.buttonText
                        }
                        AppSpinner {
                            objectName: "verifySpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.c.isSubmitting
                            width: height
                            height: verifyLabel.implicitHeight
                            scale: 0.8
                            color: Theme.Palette.buttonText
                        }
                    }

                    Text {
                        objectName: "resendLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.c.resendText
                        font: root.captionFont
                        color: Qt.rgba(Theme.Palette.textSecondary.r, Theme.Palette.textSecondary.g,
                                       Theme.Palette.textSecondary.b, root.c.canResend ? 1.0 : 0.5)
                        opacity: resendHover.hovered && root.c.canResend ? 0.7 : 1.0
                        enabled: root.c.canResend
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: root.c.resendCode()

                        HoverHandler {
                            id: resendHover
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: root.c.resendCode()
                        }
                    }
                }
            }
        }
    }
}
