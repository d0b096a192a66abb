import QtQuick
import Quorvane.Theme as Theme

// The popover's root view: the loading screen while the session is being restored, then the
// sign-in screen or the signed-in screen. `rootView` (RootViewModel) and `authService` come
// from the popover's context.
Rectangle {
    id: root
    width: 400
    implicitWidth: 400
    implicitHeight: Math.max(500, screenLoader.item ? screenLoader.item.implicitHeight : 0)
    color: Theme.Palette.background

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        width: 400
        height: Math.max(500, root.height)
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: {
            switch (rootView.screenName) {
            case "loading":
                return loadingScreen;
            case "signedIn":
                return signedInScreen;
            default:
                return signInScreen;
            }
        }
    }

    Component {
        id: loadingScreen
        LoadingView {}
    }
    Component {
        id: signInScreen
        SignInView {}
    }
    Component {
        id: signedInScreen
        NotificationView {}
    }
}
