#pragma once

#include "platform/BuildConfig.h"
#include "platform/NotificationPermission.h"
#include "session/SessionCollaborators.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class Clock;
class DesktopNotifications;
class IdTokenSource;
class KeychainHelper;
class Preferences;

// Why the desktop could not hand out a remote-push device token.
struct RemotePushError {
    QString domain;
    qint64 code = 0;
    QString description;
};

// The desktop's remote-push provider, which hands out the device token that the service sends
// its pushes to. Asked with registerForRemoteNotifications(); it answers later with exactly one
// of the two signals (or, having answered once, not at all).
class RemotePushTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void registerForRemoteNotifications() = 0;

signals:
    void deviceTokenReceived(const QByteArray& token);
    void registrationFailed(const quorvane::RemotePushError& error);
};

// This desktop has no remote-push provider (the service's pushes come over the WebSocket
// instead): the first request of a run is answered with a registration failure, later ones
// with nothing, so that the failure is logged and counted once per run.
class NoRemotePushTransport final : public RemotePushTransport {
    Q_OBJECT
public:
    using RemotePushTransport::RemotePushTransport;
    static inline const QString errorDomain = QStringLiteral("quorvane.push");
    static inline const QString errorDescription =
        QStringLiteral("no remote push service on this desktop");

    void registerForRemoteNotifications() override;

private:
    bool m_answered = false;
};

// Gets this computer ready for the service's pushes: follows the notification permission
// (here: whether a notification server answers on the session bus), asks the remote-push
// provider for a device token, keeps it, registers it with the service under the signed-in user
// (up to four attempts after waits of 0, 5, 30 and 120 s on the injected clock) and unregisters
// it at sign-out. A registration that did not succeed stays pending across restarts
// ("pendingBackendPushRegistration") and is retried by the next permission check.
//
// The views bind to the properties and call the invokables, which start the operation and
// return at once; the feed screen's controller makes the same calls through
// NotificationPermission. C++ callers await the ...Async coroutines (the shell's PushPermissions
// is an adapter over them in the app's wiring).
class PushNotificationService : public QObject,
                                public PushRegistration,
                                public NotificationPermission {
    Q_OBJECT
    Q_PROPERTY(QString deviceToken READ deviceTokenText NOTIFY deviceTokenChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged)
    // "notDetermined", "denied", "authorized", "provisional" or "ephemeral"; this desktop
    // reports only the first three.
    Q_PROPERTY(
        QString authorizationStatus READ authorizationStatusText NOTIFY authorizationStatusChanged)
    Q_PROPERTY(bool isBackendRegistered READ isBackendRegistered NOTIFY isBackendRegisteredChanged)
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };
    Q_ENUM(AuthorizationStatus)

    static inline const QString pendingRegistrationKey =
        QStringLiteral("pendingBackendPushRegistration");
    static inline const QString deviceTokenAccount = QStringLiteral("apnsDeviceToken");
    static inline const QString registerPath = QStringLiteral("/api/devices/tokens");
    static inline const QString unregisterPathPrefix = QStringLiteral("/api/devices/tokens/value/");
    static constexpr int maxRegistrationAttempts = 4;
    static constexpr std::chrono::milliseconds registerTimeout{60000};
    static constexpr std::chrono::milliseconds unregisterTimeout{5000};
    // The pause before attempt `attempt` (1-based): 0, 5, 30, 120 s.
    static std::chrono::milliseconds registrationWait(int attempt);

    PushNotificationService(BuildConfig config, Clock& clock, Preferences& preferences,
                            KeychainHelper& keychain, IdTokenSource& tokens,
                            QNetworkAccessManager& network, DesktopNotifications& notifications,
                            RemotePushTransport& transport, ProductCapture& capture,
                            QObject* parent = nullptr);
    ~PushNotificationService() override;

    // The process's instance, wired in main; null before that.
    static PushNotificationService* shared();
    static void setShared(PushNotificationService* service);

    std::optional<QString> deviceToken() const { return m_deviceToken; }
    QString deviceTokenText() const { return m_deviceToken.value_or(QString()); }
    bool isAuthorized() const override { return m_isAuthorized; }
    AuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    QString authorizationStatusText() const override { return statusText(m_authorizationStatus); }
    bool isBackendRegistered() const { return m_isBackendRegistered; }
    bool isRegistering() const { return m_isRegistering; }
    bool requestedRemoteRegistration() const { return m_requestedRemoteRegistration; }
    bool pendingRegistration() const;

    static QString statusText(AuthorizationStatus status);
    // Every byte as two lower-case hexadecimal digits, nothing between them.
    static QString tokenHexString(const QByteArray& bytes);

    // --- For the views: each starts the operation and returns at once.
    Q_INVOKABLE void requestPermission() override { requestPermissionAsync(); }
    Q_INVOKABLE void checkAuthorizationStatus() { checkAuthorizationStatusAsync(); }
    // There is no standard notification settings pane to open here: logs and counts only.
    Q_INVOKABLE void openNotificationSettings() override;

    // --- Awaitable forms. None fails to its caller.
    QCoro::Task<> requestPermissionAsync();
    QCoro::Task<> checkAuthorizationStatusAsync();
    QCoro::Task<> retryPendingRegistration();

    void handleDeviceToken(const QByteArray& token);
    void handleRegistrationError(const RemotePushError& error);

    // PushRegistration (the session's sign-in and sign-out).
    QCoro::Task<> registerTokenWithBackend(QString deviceToken) override;
    QCoro::Task<> unregisterToken(std::shared_ptr<CancellationToken> cancel) override;

signals:
    void deviceTokenChanged();
    void isAuthorizedChanged();
    void authorizationStatusChanged();
    void isBackendRegisteredChanged();

private:
    QCoro::Task<> runRegistration(QString deviceToken);
    QString eventName(const QString& suffix) const;
    QString deviceName() const;
    void captureRegisterResult(const QVariantMap& properties);
    void askForRemoteRegistration();
    void setAuthorized(bool authorized);
    void setAuthorizationStatus(AuthorizationStatus status);
    void setBackendRegistered(bool registered);
    void setPending(bool pending);

    BuildConfig m_config;
    Clock& m_clock;
    Preferences& m_preferences;
    KeychainHelper& m_keychain;
    IdTokenSource& m_tokens;
    QNetworkAccessManager& m_network;
    DesktopNotifications& m_notifications;
    RemotePushTransport& m_transport;
    ProductCapture& m_capture;

    std::optional<QString> m_deviceToken;
    bool m_isAuthorized = false;
    AuthorizationStatus m_authorizationStatus = AuthorizationStatus::notDetermined;
    bool m_isBackendRegistered = false;
    bool m_isRegistering = false;
    bool m_requestedRemoteRegistration = false;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::RemotePushError)
