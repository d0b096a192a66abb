/*
 * Tracks whether desktop notifications can be shown, asks a transport for a device token and
 * registers that token with the backend. A received token is saved in the keychain and marked
 * pending in the preferences, then posted in a limited number of attempts. The pending mark goes
 * away on success, on unregistering, or when no token is stored, so a later status check can take
 * up work left undone. The long steps are coroutines that check, after waiting, that the service
 * still exists. Outcomes go out as change signals, log lines and captured events.
 */
#include "realtime/PushNotificationService.h"

#include "platform/Clock.h"
#include "platform/DesktopNotifications.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "realtime/WebSocketService.h"
#include "session/ExactTargetRequest.h"
#include "session/HttpExchange.h"
#include "session/KeychainHelper.h"
#include "session/UrlLoadingError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <QUrl>

namespace quorvane {

using namespace std::chrono_literals;

namespace {

// Not owned: whoever calls setShared keeps the service alive, and the destructor clears the
// pointer.
PushNotificationService* g_shared = nullptr;

void pushLog(const QString& line)
{
    // Without noquote the debug stream would put quotation marks around the line and escape
    // characters in it.
    qCInfo(lcPush).noquote() << line;
}

// Letters and digits pass; everything else is percent-encoded (a hexadecimal token is unchanged).
QString escapedPathSegment(const QString& token)
{
    QString escaped;
    // Works on UTF-8 bytes, so one character can give several escapes: "a-b" becomes "a%2Db", and
    // "é" becomes "%C3%A9".
    const QByteArray utf8 = token.toUtf8();
    for (const char byte : utf8) {
        // Where char is signed, a byte above 127 would be negative and would not format as two
        // hexadecimal digits.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            escaped += QLatin1Char(char(c));
        else
            escaped += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return escaped;
}

} // namespace

void NoRemotePushTransport::registerForRemoteNotifications()
{
    // The failure is reported once per transport object; repeated requests only leave a debug
    // line, so listeners don't capture the same error again.
    if (m_answered) {
        qCDebug(lcPush) << "[Push] No remote push service on this desktop (already reported)";
        return;
    }
    // Set before the answer is queued, so a second request made in the same turn of the event loop
    // queues nothing more.
    m_answered = true;
    // Answered later, as a real provider would: the caller finishes its own step first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit registrationFailed(RemotePushError{errorDomain, 1, errorDescription});
        },
        Qt::QueuedConnection);
}

// The pause before an attempt, counted from 1: the first goes out at once, the second after 5 s,
// the third after a further 30 s, and later ones after 120 s each. The pauses add up: the third
// attempt starts at least 35 s after the first.
std::chrono::milliseconds PushNotificationService::registrationWait(int attempt)
{
    switch (attempt) {
    case 1:
        return 0ms;
    case 2:
        return 5s;
    case 3:
        return 30s;
    default:
        return 120s;
    }
}

PushNotificationService::PushNotificationService(
    BuildConfig config, Clock& clock, Preferences& preferences, KeychainHelper& keychain,
    IdTokenSource& tokens, QNetworkAccessManager& network, DesktopNotifications& notifications,
    RemotePushTransport& transport, ProductCapture& capture, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_preferences(preferences),
      m_keychain(keychain), m_tokens(tokens), m_network(network), m_notifications(notifications),
      m_transport(transport), m_capture(capture)
{
    // Lets the error type travel as a signal argument through queued connections, which need it
    // registered to copy it.
    qRegisterMetaType<RemotePushError>();
    connect(&m_transport, &RemotePushTransport::deviceTokenReceived, this,
            &PushNotificationService::handleDeviceToken);
    connect(&m_transport, &RemotePushTransport::registrationFailed, this,
            &PushNotificationService::handleRegistrationError);
}

PushNotificationService::~PushNotificationService()
{
    // Clears the pointer only if it still names this object, so destroying an old service leaves a
    // newer shared one in place.
    if (g_shared == this)
        g_shared = nullptr;
}

PushNotificationService* PushNotificationService::shared()
{
    // Null until setShared is called, and again once the shared service is destroyed.
    return g_shared;
}

void PushNotificationService::setShared(PushNotificationService* service)
{
    g_shared = service;
}

bool PushNotificationService::pendingRegistration() const
{
    // Read from the preferences each time, so the mark outlives the process; a key that was never
    // written reads as false.
    return m_preferences.boolValue(pendingRegistrationKey);
}

QString PushNotificationService::statusText(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case AuthorizationStatus::denied:
        return QStringLiteral("denied");
    case AuthorizationStatus::authorized:
        return QStringLiteral("authorized");
    case AuthorizationStatus::provisional:
        return QStringLiteral("provisional");
    case AuthorizationStatus::ephemeral:
        return QStringLiteral("ephemeral");
    }
    // Reached only by a value outside the enumeration. With no default label in the switch, the
    // compiler can warn when a new status is left out.
    return QStringLiteral("notDetermined");
}

QString PushNotificationService::tokenHexString(const QByteArray& bytes)
{
    // Two lowercase digits per byte, leading zeros kept: the bytes 0x0A 0xFF give "0aff".
    return QString::fromLatin1(bytes.toHex());
}

QString PushNotificationService::eventName(const QString& suffix) const
{
    // The platform name comes first: platform "desk" with suffix "_push_auth_status" gives
    // "desk_push_auth_status".
    return m_config.platform + suffix;
}

QString PushNotificationService::deviceName() const
{
    // The computer's own name; there is no separate "localized" name on this desktop.
    const QString host = QSysInfo::machineHostName();
    // An empty host name falls back to the platform name, so the device_name sent to the backend
    // isn't blank on a computer without one.
    return host.isEmpty() ? m_config.platform : host;
}

// --- Permission

QCoro::Task<> PushNotificationService::checkAuthorizationStatusAsync()
{
    // The service can be destroyed while the coroutine is suspended. The guarded pointer then
    // turns null, and no member may be touched after that.
    QPointer<PushNotificationService> self(this);
    DesktopNotifications& notifications = m_notifications;
    bool available = false;
    try {
        available = co_await notifications.isAvailable();
    } catch (...) {
        // A query that throws counts as no notification server, the same as a plain false.
        available = false;
    }
    if (!self)
        co_return;
    // The status has to be set first, because the authorized flag below is worked out from it.
    setAuthorizationStatus(available ? AuthorizationStatus::authorized
                                     : AuthorizationStatus::denied);
    setAuthorized(m_authorizationStatus == AuthorizationStatus::authorized ||
                  m_authorizationStatus == AuthorizationStatus::provisional);
    // Status checks may run often. The transport is asked only while no token has arrived and no
    // request has been made by this service, whether here or in requestPermissionAsync.
    if (m_isAuthorized && !m_deviceToken && !m_requestedRemoteRegistration) {
        m_requestedRemoteRegistration = true;
        pushLog(QStringLiteral(
            "[Push] Permission now granted, calling registerForRemoteNotifications"));
        askForRemoteRegistration();
    }
    m_capture.capture(eventName(QStringLiteral("_push_auth_status")),
                      {{QStringLiteral("status"), authorizationStatusText()},
                       {QStringLiteral("is_authorized"), m_isAuthorized},
                       {QStringLiteral("pending_registration"), pendingRegistration()}});
    // Also runs when no notification server was found: an unfinished backend registration doesn't
    // depend on that answer.
    if (pendingRegistration())
        co_await retryPendingRegistration();
}

QCoro::Task<> PushNotificationService::requestPermissionAsync()
{
    // No prompt exists here: a notification server on the bus is the permission.
    QPointer<PushNotificationService> self(this);
    DesktopNotifications& notifications = m_notifications;
    bool granted = false;
    try {
        granted = co_await notifications.isAvailable();
    } catch (...) {
        granted = false;
    }
    if (!self)
        co_return;
    setAuthorized(granted);
    setAuthorizationStatus(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    m_capture.capture(eventName(QStringLiteral("_push_permission_result")),
                      {{QStringLiteral("granted"), granted},
                       {QStringLiteral("status"), authorizationStatusText()}});
    if (granted) {
        pushLog(
            QStringLiteral("[Push] Permission granted, calling registerForRemoteNotifications"));
        // Keeps a later status check from asking again. This method itself doesn't look at the
        // mark, so each granted request asks the transport anew.
        m_requestedRemoteRegistration = true;
        askForRemoteRegistration();
    } else {
        pushLog(QStringLiteral("[Push] Permission denied by user"));
    }
}

void PushNotificationService::askForRemoteRegistration()
{
    m_transport.registerForRemoteNotifications();
}

void PushNotificationService::openNotificationSettings()
{
    m_capture.capture(eventName(QStringLiteral("_push_settings_opened")), {});
    // Each desktop keeps its notification settings somewhere else, with no standard address.
    pushLog(QStringLiteral("[Push] This desktop has no standard notification settings to open"));
}

// --- Device token

void PushNotificationService::handleDeviceToken(const QByteArray& token)
{
    const QString text = tokenHexString(token);
    // The signal is sent only for a different token, but the steps below run for a repeated one
    // too, which registers it with the backend again.
    if (m_deviceToken != text) {
        m_deviceToken = text;
        emit deviceTokenChanged();
    }
    pushLog(QStringLiteral("[Push] Device token received: %1...").arg(text.left(20)));
    // Stored before the pending mark is set, because retryPendingRegistration reads the token from
    // the keychain and drops the mark when it finds none.
    m_keychain.save(deviceTokenAccount, text);
    setPending(true);
    // Runs on its own; nobody waits for it.
    registerTokenWithBackend(text);
}

void PushNotificationService::handleRegistrationError(const RemotePushError& error)
{
    // Only logs and captures; the pending mark and any token already held stay as they were.
    pushLog(QStringLiteral("[Push] APNs registration FAILED: %1").arg(error.description));
    m_capture.capture(eventName(QStringLiteral("_apns_registration_error")),
                      {{QStringLiteral("domain"), error.domain},
                       {QStringLiteral("code"), error.code},
                       {QStringLiteral("description"), error.description}});
}

QCoro::Task<> PushNotificationService::retryPendingRegistration()
{
    // Checked here as well, so the method does nothing when called with no registration
    // outstanding.
    if (!pendingRegistration())
        co_return;
    const std::optional<QString> token = m_keychain.load(deviceTokenAccount);
    if (!token) {
        // A mark without a stored token has nothing to send; dropping it stops each later check
        // from coming back here.
        setPending(false);
        co_return;
    }
    co_await registerTokenWithBackend(*token);
}

// --- Backend registration

QCoro::Task<> PushNotificationService::registerTokenWithBackend(QString deviceToken)
{
    // Allows one registration at a time. The skipped call returns at once and doesn't wait for the
    // running one.
    if (m_isRegistering) {
        pushLog(QStringLiteral("[Push] Registration already in progress, skipping concurrent "
                               "attempt"));
        co_return;
    }
    // Set before the first suspension, so that a concurrent call sees it.
    m_isRegistering = true;
    // The token is a by-value parameter for a similar reason: handleDeviceToken doesn't wait, so a
    // reference to its local string would dangle after the first suspension.
    QPointer<PushNotificationService> self(this);
    try {
        co_await runRegistration(std::move(deviceToken));
    } catch (...) {
        if (self)
            pushLog(QStringLiteral("[Push] Registration failed unexpectedly: ") +
                    errorText(std::current_exception()));
    }
    // Reached after success, failure and exception alike; if the mark stayed set, every later
    // registration would be skipped.
    if (self)
        m_isRegistering = false;
}

void PushNotificationService::captureRegisterResult(const QVariantMap& properties)
{
    m_capture.capture(eventName(QStringLiteral("_push_backend_register_result")), properties);
}

QCoro::Task<> PushNotificationService::runRegistration(QString deviceToken)
{
    QPointer<PushNotificationService> self(this);
    const QString idToken = co_await m_tokens.validIdToken();
    if (!self)
        co_return;
    // The pending mark is left set, so a later status check can try again once there is a session.
    if (idToken.isEmpty()) {
        pushLog(QStringLiteral("[Push] No idToken available; will retry after sign-in"));
        captureRegisterResult({{QStringLiteral("result"), QStringLiteral("no_id_token")}});
        co_return;
    }

    const QUrl url = m_config.apiUrl(registerPath);
    const QJsonObject body{{QStringLiteral("token"), deviceToken},
                           {QStringLiteral("device_type"), m_config.platform},
                           {QStringLiteral("device_name"), deviceName()}};
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Checked before the loop, since an address that can't be used won't improve with another
    // attempt. The origin must also pass the build configuration's own test before the bearer
    // token is sent to it.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() ||
        !BuildConfig::isAcceptableOrigin(m_config.apiOrigin)) {
        pushLog(QStringLiteral("[Push] Failed to build request"));
        captureRegisterResult({{QStringLiteral("result"), QStringLiteral("request_build_failed")}});
        co_return;
    }

    QString lastFailure;
    for (int attempt = 1; attempt <= maxRegistrationAttempts; ++attempt) {
        const std::chrono::milliseconds wait = registrationWait(attempt);
        if (wait > 0ms) {
            // The clock is passed in, so the pauses follow that object rather than a timer made
            // here.
            co_await m_clock.sleep(wait);
            if (!self)
                co_return;
        }
        // Built afresh for each attempt, with the same address, token and payload.
        QNetworkRequest request = sessionRequest(url, int(registerTimeout.count()));
        request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));

        std::optional<HttpReply> reply;
        QString transportError;
        try {
            reply = co_await sendHttp(&m_network, request, QByteArrayLiteral("POST"), payload,
                                      &m_clock);
        } catch (const UrlLoadingError& error) {
            // Kept in a local because co_await isn't allowed inside a handler, and because the
            // frame's own variables stay valid even if the service is gone.
            transportError = error.text();
        }
        if (!self)
            co_return;

        // Covers both a thrown transport error, which leaves the reply empty, and a reply that
        // isn't HTTP and so has no status to judge.
        if (!reply || !reply->isHttp) {
            if (transportError.isEmpty())
                transportError = QStringLiteral("no HTTP reply");
            pushLog(QStringLiteral("[Push] Backend register network error (attempt %1): %2")
                        .arg(attempt)
                        .arg(transportError));
            lastFailure = QStringLiteral("network_error");
            continue;
        }
        const int status = reply->status;
        if (status == 200 || status == 201) {
            setBackendRegistered(true);
            setPending(false);
            pushLog(
                QStringLiteral("[Push] Token registered with backend (attempt %1)").arg(attempt));
            captureRegisterResult({{QStringLiteral("result"), QStringLiteral("success")},
                                   {QStringLiteral("attempt"), attempt}});
            co_return;
        }
        pushLog(QStringLiteral("[Push] Backend register HTTP %1 (attempt %2)")
                    .arg(status)
                    .arg(attempt));
        lastFailure = QStringLiteral("http_%1").arg(status);
        // Client errors are final, except 429, which asks for a slower pace: 404 stops here, while
        // 429 and 503 go on to the next attempt.
        const bool retried = status == 429 || status < 400 || status > 499;
        if (!retried) {
            captureRegisterResult({{QStringLiteral("result"), lastFailure},
                                   {QStringLiteral("attempt"), attempt},
                                   {QStringLiteral("terminal"), true}});
            co_return;
        }
    }
    // Every attempt failed in a way that may pass. The pending mark stays set, and the last cause,
    // such as "http_503" or "network_error", is reported.
    captureRegisterResult({{QStringLiteral("result"), QStringLiteral("exhausted")},
                           {QStringLiteral("attempts"), maxRegistrationAttempts},
                           {QStringLiteral("last_failure"), lastFailure}});
}

// --- Unregistration

QCoro::Task<> PushNotificationService::unregisterToken(std::shared_ptr<CancellationToken> cancel)
{
    QPointer<PushNotificationService> self(this);
    // The token received in this run comes first; after a restart without a new one, the stored
    // copy is used.
    std::optional<QString> token = m_deviceToken;
    if (!token)
        token = m_keychain.load(deviceTokenAccount);

    // A missing or empty token, or a cancellation already made, skips the network part but still
    // reaches the clearing at the end. The cancel object may be null.
    if (token && !token->isEmpty() && !(cancel && cancel->isCancelled())) {
        const QString idToken = co_await m_tokens.validIdToken();
        if (!self)
            co_return;
        if (idToken.isEmpty()) {
            pushLog(QStringLiteral("[Push] No valid session; cannot unregister token"));
        } else {
            // Strict parsing makes a malformed origin invalid instead of quietly repairing it.
            const QUrl origin(m_config.apiOrigin, QUrl::StrictMode);
            if (origin.isValid() && !origin.host().isEmpty() &&
                BuildConfig::isAcceptableOrigin(m_config.apiOrigin)) {
                // Sent on a socket of its own: the escaped segment has to reach the service as
                // it is written, and a QUrl would decode "%2D", "%2E", "%5F" and "%7E" again.
                ExactTargetRequest request;
                request.method = QByteArrayLiteral("DELETE");
                request.origin = origin;
                // A path in the origin, such as "/v1", is kept in front. Latin-1 loses nothing in
                // the origin's path or the token, as both are plain ASCII once encoded.
                request.target = origin.path(QUrl::FullyEncoded).toLatin1() +
                                 unregisterPathPrefix.toLatin1() +
                                 escapedPathSegment(*token).toLatin1();
                request.headers = {
                    {QByteArrayLiteral("Authorization"), "Bearer " + idToken.toUtf8()}};
                std::optional<UrlLoadingError> failure;
                int code = 0;
                try {
                    code = co_await sendWithExactTarget(
                        std::move(request), m_clock, unregisterTimeout, sessionReplyLimit, cancel);
                } catch (const UrlLoadingError& error) {
                    failure = error;
                }
                if (!self)
                    co_return;
                // Each outcome is only logged: an error, a refusal or a 404 doesn't stop the local
                // state from being cleared.
                if (failure)
                    pushLog(
                        QStringLiteral("[Push] Token unregister error: %1").arg(failure->text()));
                else if (code == 200 || code == 204)
                    pushLog(QStringLiteral("[Push] Token unregistered from backend"));
                else if (code == 404)
                    pushLog(QStringLiteral("[Push] Token was not registered to this account"));
                else
                    pushLog(QStringLiteral("[Push] Token unregister HTTP %1").arg(code));
            }
        }
    }
    if (!self)
        co_return;
    // Nothing is retried later: with the mark cleared, the next status check won't register the
    // token again by itself.
    setBackendRegistered(false);
    setPending(false);
}

// --- Published state

void PushNotificationService::setAuthorized(bool authorized)
{
    // An unchanged value sends no signal. The new value is stored before the signal goes out, so a
    // slot that reads it back sees the current one.
    if (m_isAuthorized == authorized)
        return;
    m_isAuthorized = authorized;
    emit isAuthorizedChanged();
}

void PushNotificationService::setAuthorizationStatus(AuthorizationStatus status)
{
    if (m_authorizationStatus == status)
        return;
    m_authorizationStatus = status;
    emit authorizationStatusChanged();
}

void PushNotificationService::setBackendRegistered(bool registered)
{
    if (m_isBackendRegistered == registered)
        return;
    m_isBackendRegistered = registered;
    emit isBackendRegisteredChanged();
}

void PushNotificationService::setPending(bool pending)
{
    // Written to the preferences without a signal, unlike the setters above.
    m_preferences.setBool(pendingRegistrationKey, pending);
}

} // namespace quorvane
