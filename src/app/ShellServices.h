#pragma once

// What the shell (start-up, popover, root view) uses of the services below it. Each is a small
// interface so that the start-up order can be driven in tests with fakes and a fake clock, and
// so that main wires the real services (AppWiring) only once this process is the one instance.

#include "platform/EventTracker.h"
#include "platform/PopoverRequests.h"
#include "session/SessionCollaborators.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

namespace quorvane {

// The session as the shell and its views see it. QML binds to these properties.
class ShellSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)
public:
    using QObject::QObject;

    virtual bool isLoading() const = 0;
    virtual bool isAuthenticated() const = 0;
    virtual QString userEmail() const = 0;
    // Empty when there is no error text.
    virtual QString error() const = 0;
    virtual bool isSigningOut() const = 0;

    // Asks the service which sign-in back end is in force; never fails.
    virtual QCoro::Task<> fetchAuthConfig() = 0;
    // A browser sign-in callback: signs the user in or sets the error text; never fails. False
    // when the callback was ignored (not an answer to a pending browser sign-in).
    virtual QCoro::Task<bool> handleCallback(QUrl url) = 0;
    // The Log Out command; never fails.
    virtual QCoro::Task<> signOutAndUnregisterDevice() = 0;

signals:
    void isLoadingChanged();
    void isAuthenticatedChanged();
    void userEmailChanged();
    void errorChanged();
    void isSigningOutChanged();
};

// The analytics facade's start-up calls, and its events (EventTracker::track).
class LaunchAnalytics : public EventTracker {
public:
    virtual void initialize() = 0;
};

// The product-analytics client and its handler of uncaught exceptions.
class CrashReporting {
public:
    virtual ~CrashReporting() = default;
    // Creates the client if needed and installs the process's uncaught-exception handler.
    virtual void install() = 0;
};

// Notification permission and push registration.
class PushPermissions {
public:
    virtual ~PushPermissions() = default;
    // Asks for permission and registers for remote notifications when granted; never fails.
    virtual QCoro::Task<> requestPermission() = 0;
    // Re-reads the permission and publishes it; never fails.
    virtual QCoro::Task<> checkAuthorizationStatus() = 0;
    virtual void handleDeviceToken(QByteArray token) = 0;
    virtual void handleRegistrationError(QString error) = 0;
};

// The profile request that checks the session when the app becomes active.
class SessionValidator {
public:
    enum class Outcome { valid, notAuthenticated, sessionExpired, otherError };
    struct Result {
        Outcome outcome = Outcome::valid;
        QString description; // the error's text form, for otherError
    };
    virtual ~SessionValidator() = default;
    virtual QCoro::Task<Result> fetchCurrentUser() = 0;
};

// The services the shell runs on, made once the process knows it is the only instance. Every
// pointer is set; objects are owned by whoever made them and outlive the shell.
struct ShellServices {
    ShellSession* session = nullptr;
    // connectRealtime() marks the connection as wanted and opens it unless one exists.
    RealtimeConnection* socket = nullptr;
    LaunchAnalytics* analytics = nullptr;
    CrashReporting* crashReporting = nullptr;
    PushPermissions* push = nullptr;
    SessionValidator* validator = nullptr;
    // Handed to the popover's views as `signInControllers` (SignInControllerFactory): makes the
    // sign-in screen's controller. May be null; the screen then does nothing.
    QObject* signInControllers = nullptr;
    // Handed to the popover's views as `keyringNotice` (KeyringNotice: shown, text). May be null.
    QObject* keyringNotice = nullptr;
    // The shared LaunchAtLoginManager, handed to the views as `launchAtLogin` when the signed-in
    // screen first shows: making it applies the first-run default, which belongs to the first
    // sign-in, not to start-up. May be empty.
    std::function<QObject*()> launchAtLogin;
    // Handed to the popover's views as `feedModels` (NotificationViewModelFactory): makes the
    // feed screen's model. May be null.
    QObject* feedModels = nullptr;
    // Handed to the popover's views as `feedScreens` (FeedScreenFactory): makes the feed screen's
    // own controller (feedback box, survey check, banner, card actions). May be null.
    QObject* feedScreens = nullptr;
    // Handed to the popover's views as `tovrakModels` (TovrakStatusViewModelFactory): makes the
    // auto-apply tab's model. May be null.
    QObject* tovrakModels = nullptr;
    // Handed to the popover's views as `tovrakState` (TovrakState: enabled, isToggling,
    // toggle()). May be null.
    QObject* tovrakState = nullptr;
    // Handed to the popover's views as `pushService` (PushNotificationService: isAuthorized,
    // authorizationStatus, requestPermission(), openNotificationSettings()). May be null.
    QObject* pushService = nullptr;
    // Job notification clicks that open the popover. May be null.
    PopoverRequests* popoverRequests = nullptr;
    // Makes the update checker (UpdaterService) once and returns it; the popover's setup calls
    // it, which is where start-up starts the checker. Handed to the views as `updater`. May be
    // unset (no `updater` then).
    std::function<QObject*()> updater;
};

using ShellServiceFactory = std::function<ShellServices()>;

} // namespace quorvane
