#include "session/AuthService.h"

#include "platform/Clock.h"
#include "platform/DeleteLater.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "session/CognitoAuthClient.h"
#include "session/HttpExchange.h"
#include "session/KeychainHelper.h"
#include "session/TokenClaims.h"
#include "session/WaitList.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <QUuid>

namespace quorvane {

namespace {

AuthService* g_shared = nullptr;

constexpr qint64 refreshWindowSeconds = 300;
constexpr qint64 refreshThrottleMs = 60 * 1000;
constexpr std::chrono::milliseconds signOutUnregisterLimit{6000};

QString account(const char* name)
{
    return QString::fromLatin1(name);
}

double secondsSinceEpoch(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Sets a published field; true when the value changed (the caller then notifies).
template <typename T> bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// The state shared by the two sides of the Log Out race.
struct UnregisterRace {
    bool timedOut = false;
    bool unregistered = false;
    WaitList changed;
};

QCoro::Task<> unregisterForRace(PushRegistration* push, std::shared_ptr<CancellationToken> cancel,
                                std::shared_ptr<UnregisterRace> race)
{
    try {
        co_await push->unregisterToken(cancel);
    } catch (...) {
        qCWarning(lcAuth) << "Push token unregistration failed:"
                          << errorText(std::current_exception());
    }
    race->unregistered = true;
    race->changed.wakeAll();
}

} // namespace

// One refresh under way, shared by every caller that arrives while it runs in the same session.
class AuthService::RefreshFlight {
public:
    quint64 generation = 0;
    bool done = false;
    std::exception_ptr error;
    WaitList waiters;
};

QString AuthService::signedOutNotice()
{
    return QStringLiteral("You were signed out. Sign in again to pick up where you left off.");
}

AuthService::AuthService(BuildConfig config, Clock& clock, Preferences& preferences,
                         KeychainHelper& keychain, QNetworkAccessManager& network,
                         SessionCollaborators collaborators, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock), m_preferences(preferences),
      m_keychain(keychain), m_network(network), m_collaborators(collaborators),
      m_authErrors(collaborators.capture)
{
    m_cognito = new CognitoAuthClient(
        m_config, m_network, m_clock, m_authErrors, [this](const QString& text) { setError(text); },
        this);
}

AuthService::~AuthService()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AuthService* AuthService::shared()
{
    return g_shared;
}

void AuthService::setShared(AuthService* service)
{
    g_shared = service;
}

void AuthService::setCollaborators(SessionCollaborators collaborators)
{
    m_collaborators = collaborators;
    m_authErrors.setCapture(collaborators.capture);
}

void AuthService::start()
{
    // Nobody awaits the restore; it reports through the published state.
    restoreSession();
}

AuthProvider AuthService::authProvider() const
{
    return currentAuthProvider(m_preferences);
}

QString AuthService::authBaseURL() const
{
    return quorvane::authBaseURL(m_config, m_preferences);
}

// --- Published state

void AuthService::setError(const QString& text)
{
    std::optional<QString> value;
    if (!text.isEmpty())
        value = text;
    if (assign(m_error, std::move(value)))
        emit errorChanged();
}

void AuthService::setIsAuthenticated(bool value)
{
    if (assign(m_isAuthenticated, value))
        emit isAuthenticatedChanged();
}

void AuthService::setIsLoading(bool value)
{
    if (assign(m_isLoading, value))
        emit isLoadingChanged();
}

void AuthService::setUserEmail(std::optional<QString> value)
{
    if (assign(m_userEmail, std::move(value)))
        emit userEmailChanged();
}

void AuthService::setIdToken(std::optional<QString> value)
{
    if (assign(m_idToken, std::move(value)))
        emit idTokenChanged();
}

void AuthService::setIsSigningOut(bool value)
{
    if (assign(m_isSigningOut, value))
        emit isSigningOutChanged();
}

// --- Launch restore

QCoro::Task<> AuthService::restoreSession()
{
    if (m_restoreStarted)
        co_return;
    m_restoreStarted = true;
    const quint64 generation = m_generation;
    QPointer<AuthService> self(this);

    co_await m_keychain.loadAll();
    if (!self)
        co_return;
    if (m_generation != generation) {
        // A sign-in finished while the store was loading; it owns the session now.
        setIsLoading(false);
        co_return;
    }

    const std::optional<QString> token = m_keychain.load(account(idTokenAccount));
    if (!token) {
        setIsLoading(false);
        co_return;
    }
    const std::optional<QJsonObject> payload = decodeJWTPayload(*token);
    const std::optional<QString> email = sessionEmail(payload);
    if (!email) {
        setIsLoading(false);
        co_return;
    }

    const std::optional<double> expiry = numericClaim(payload, QStringLiteral("exp"));
    if (expiry && *expiry > secondsSinceEpoch(m_clock.now())) {
        setIdToken(*token);
        setUserEmail(*email);
        setIsAuthenticated(true);
        setIsLoading(false);
        identify(payload.value_or(QJsonObject()), *email);
        startReRegisterDeviceToken();
        co_return;
    }

    const RefreshOutcome refresh = co_await refreshFailure();
    const std::exception_ptr failure = refresh.failure;
    if (!self)
        co_return;
    if (!failure) {
        setIsLoading(false);
        co_return;
    }
    const std::optional<CognitoError> cognitoError = cognitoErrorOf(failure);
    // The refresh has signed out and set the notice itself (or the session it was for is gone).
    if (cognitoError == CognitoError::notAuthorized || m_generation != generation) {
        setIsLoading(false);
        co_return;
    }
    if (isTransientError(failure)) {
        logStdout(QStringLiteral("Failed to refresh session at launch, keeping it: ") +
                  errorText(failure));
        setIdToken(*token);
        setUserEmail(*email);
        setIsAuthenticated(true);
        setIsLoading(false);
        co_return;
    }
    logStdout(QStringLiteral("Failed to refresh session: ") + errorText(failure));
    signOut();
    setError(signedOutNotice());
    setIsLoading(false);
}

// --- Sign-in completion

void AuthService::completeSignIn(const QString& idToken, const QString& accessToken,
                                 const std::optional<QString>& refreshToken,
                                 const std::optional<QString>& email)
{
    ++m_generation;
    m_keychain.save(account(idTokenAccount), idToken);
    m_keychain.save(account(accessTokenAccount), accessToken);
    if (refreshToken)
        m_keychain.save(account(refreshTokenAccount), *refreshToken);
    if (email)
        m_keychain.save(account(userEmailAccount), *email);

    setIdToken(idToken);
    if (email)
        setUserEmail(*email);
    setIsAuthenticated(true);

    if (email)
        identify(decodeJWTPayload(idToken).value_or(QJsonObject()), *email);
    startReRegisterDeviceToken();
    if (m_collaborators.launchAtLogin)
        m_collaborators.launchAtLogin->touch();
}

// --- Valid ID token

QCoro::Task<QString> AuthService::validIdToken()
{
    QPointer<AuthService> self(this);
    if (!m_keychain.isLoaded()) {
        co_await m_keychain.loadAll();
        if (!self)
            co_return QString();
    }

    const std::optional<QString> token = m_keychain.load(account(idTokenAccount));
    if (!token)
        co_return QString();
    const std::optional<double> expiry =
        numericClaim(decodeJWTPayload(*token), QStringLiteral("exp"));
    if (!expiry)
        co_return *token;
    const QDateTime now = m_clock.now();
    if (secondsSinceEpoch(now) <= *expiry - double(refreshWindowSeconds))
        co_return *token;
    if (m_lastTokenRefreshAt && m_lastTokenRefreshAt->msecsTo(now) < refreshThrottleMs)
        co_return *token;

    const quint64 generation = m_generation;
    const RefreshOutcome refresh = co_await refreshFailure();
    const std::exception_ptr failure = refresh.failure;
    if (!self)
        co_return QString();

    if (!failure) {
        // A refresh whose session ended meanwhile stored nothing; its caller gets nothing either.
        if (m_generation != generation)
            co_return QString();
        co_return m_keychain.load(account(idTokenAccount)).value_or(QString());
    }
    if (cognitoErrorOf(failure) == CognitoError::notAuthorized) {
        // Only when the rejection ended the session this call began in (the refresh signed it
        // out); a rejection that arrives after a new sign-in must not end the new session.
        if (m_rejectedGeneration == generation) {
            logStdout(QStringLiteral("[Auth] Refresh token rejected, clearing session"));
            signOut();
            setError(signedOutNotice());
        }
        co_return QString();
    }
    if (m_generation == generation)
        logStdout(QStringLiteral("[Auth] Failed to refresh token: ") + errorText(failure));
    co_return QString();
}

QString AuthService::currentIdToken()
{
    return m_keychain.load(account(idTokenAccount)).value_or(QString());
}

QCoro::Task<QString> AuthService::idTokenReplacing(QString refused)
{
    QPointer<AuthService> self(this);
    if (!m_keychain.isLoaded()) {
        co_await m_keychain.loadAll();
        if (!self)
            co_return QString();
    }
    const QString current = currentIdToken();
    // Someone else's refresh (or a new sign-in) has replaced it already; refreshing again would
    // rotate the refresh token once more for nothing.
    if (current.isEmpty() || current != refused)
        co_return QString(current);

    const quint64 generation = m_generation;
    const RefreshOutcome refresh = co_await refreshFailure();
    const std::exception_ptr failure = refresh.failure;
    if (!self || m_generation != generation)
        co_return QString();
    if (failure) {
        // A rejected refresh token has signed out already, with the notice.
        if (cognitoErrorOf(failure) != CognitoError::notAuthorized)
            logStdout(QStringLiteral("[Auth] Failed to refresh token: ") + errorText(failure));
        co_return QString();
    }
    co_return currentIdToken();
}

// --- Token refresh

QCoro::Task<> AuthService::refreshSession()
{
    co_await refreshTokens();
}

QCoro::Task<AuthService::RefreshOutcome> AuthService::refreshFailure()
{
    RefreshOutcome outcome;
    try {
        co_await refreshTokens();
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<> AuthService::refreshTokens()
{
    if (!m_keychain.isLoaded()) {
        // A caller that comes before the launch load of the store must not read it as empty
        // (no refresh token) while the stored session is still on its way.
        QPointer<AuthService> self(this);
        co_await m_keychain.loadAll();
        if (!self)
            co_return;
    }
    std::shared_ptr<RefreshFlight> flight = m_refreshFlight;
    if (!flight || flight->generation != m_generation) {
        flight = std::make_shared<RefreshFlight>();
        flight->generation = m_generation;
        m_refreshFlight = flight;
        runRefresh(flight);
    }
    while (!flight->done)
        co_await flight->waiters.wait();
    if (flight->error)
        std::rethrow_exception(flight->error);
}

QCoro::Task<> AuthService::runRefresh(std::shared_ptr<RefreshFlight> flight)
{
    QPointer<AuthService> self(this);
    try {
        co_await performRefresh(flight->generation);
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->done = true;
    if (self && self->m_refreshFlight == flight)
        self->m_refreshFlight.reset();
    flight->waiters.wakeAll();
}

QCoro::Task<> AuthService::performRefresh(quint64 generation)
{
    const std::optional<QString> refreshToken = m_keychain.load(account(refreshTokenAccount));
    if (!refreshToken)
        throw CognitoError::requestFailed;

    const std::optional<QJsonObject> payload =
        decodeJWTPayload(m_keychain.load(account(idTokenAccount)).value_or(QString()));
    const std::optional<QString> issuer = textClaim(payload, QStringLiteral("iss"));
    const bool userPool = issuer ? !issuer->contains(QLatin1String("/native"))
                                 : authProvider() == AuthProvider::cognito;

    QPointer<AuthService> self(this);
    QString newIdToken;
    try {
        if (userPool) {
            const CognitoAuthClient::RefreshedTokens tokens =
                co_await m_cognito->refreshTokens(*refreshToken);
            if (!self || self->m_generation != generation)
                co_return;
            m_keychain.save(account(idTokenAccount), tokens.idToken);
            m_keychain.save(account(accessTokenAccount), tokens.accessToken);
            newIdToken = tokens.idToken;
        } else {
            newIdToken = co_await refreshNativeTokens(*refreshToken);
            if (!self || self->m_generation != generation)
                co_return;
        }
    } catch (CognitoError error) {
        if (error == CognitoError::notAuthorized && self && self->m_generation == generation) {
            logStdout(QStringLiteral("[Auth] Refresh token rejected as invalid, clearing session"));
            self->m_rejectedGeneration = generation;
            self->signOut();
            self->setError(signedOutNotice());
        }
        throw;
    }
    adoptRefreshedToken(newIdToken);
}

std::optional<QString> AuthService::sessionEmail(const std::optional<QJsonObject>& payload)
{
    if (const std::optional<QString> stored = m_keychain.load(account(userEmailAccount)))
        return stored;
    const std::optional<QString> claimed = textClaim(payload, QStringLiteral("email"), true);
    if (claimed)
        m_keychain.save(account(userEmailAccount), *claimed);
    return claimed;
}

void AuthService::adoptRefreshedToken(const QString& idToken)
{
    m_lastTokenRefreshAt = m_clock.now();
    const std::optional<QJsonObject> payload = decodeJWTPayload(idToken);
    const std::optional<QString> email = sessionEmail(payload);
    if (!email)
        return;
    setIdToken(idToken);
    setUserEmail(*email);
    setIsAuthenticated(true);
    identify(payload.value_or(QJsonObject()), *email);
    startReRegisterDeviceToken();
}

QCoro::Task<QString> AuthService::refreshNativeTokens(QString refreshToken)
{
    const QUrl url = m_config.apiUrl(QStringLiteral("/api/auth/native/token"));
    if (m_config.apiOrigin.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw CognitoError::requestFailed;

    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    const quint64 generation = m_generation;
    QPointer<AuthService> self(this);
    const HttpReply reply = co_await postJson(&m_network, url, body, &m_clock);
    if (reply.status == 401)
        throw CognitoError::notAuthorized;
    if (reply.status >= 500)
        throw CognitoError::networkError;
    if (reply.status != 200)
        throw CognitoError::authenticationFailed;

    const QJsonObject object = jsonObjectOf(reply.body).value_or(QJsonObject());
    const QJsonValue accessToken = object.value(QStringLiteral("access_token"));
    if (!accessToken.isString())
        throw CognitoError::authenticationFailed;
    const QJsonValue rotated = object.value(QStringLiteral("refresh_token"));

    // Tokens for a session that ended while the request was out are not stored.
    if (self && self->m_generation == generation) {
        m_keychain.save(account(idTokenAccount), accessToken.toString());
        m_keychain.save(account(accessTokenAccount), accessToken.toString());
        if (rotated.isString())
            m_keychain.save(account(refreshTokenAccount), rotated.toString());
    }
    co_return accessToken.toString();
}

// --- Sign-out

void AuthService::signOut()
{
    ++m_generation;
    setError(QString());
    if (m_collaborators.analytics)
        m_collaborators.analytics->reset();
    if (m_collaborators.realtime)
        m_collaborators.realtime->disconnectRealtime();
    for (const char* name :
         {idTokenAccount, accessTokenAccount, refreshTokenAccount, userEmailAccount})
        m_keychain.remove(account(name));
    m_lastTokenRefreshAt.reset();
    setIsAuthenticated(false);
    setUserEmail(std::nullopt);
    setIdToken(std::nullopt);
    m_preferences.remove(account(tovrakApplicationsCacheKey));
    if (m_collaborators.tovrak && m_collaborators.tovrak->enabled())
        m_collaborators.tovrak->setEnabled(false);
}

QCoro::Task<> AuthService::signOutAndUnregisterDevice()
{
    if (m_isSigningOut)
        co_return;
    setIsSigningOut(true);
    QPointer<AuthService> self(this);

    if (PushRegistration* push = m_collaborators.push) {
        auto race = std::make_shared<UnregisterRace>();
        auto cancel = std::make_shared<CancellationToken>();
        // Deleted later: the race can end inside the timer's own timeout signal.
        std::unique_ptr<Timer, DeleteLater> timer(m_clock.createTimer().release());
        QObject::connect(timer.get(), &Timer::timeout, [race]() {
            race->timedOut = true;
            race->changed.wakeAll();
        });
        timer->start(signOutUnregisterLimit, false);
        unregisterForRace(push, cancel, race);

        while (!race->timedOut && !race->unregistered)
            co_await race->changed.wait();
        timer->stop();
        if (!race->unregistered) {
            cancel->cancel();
            while (!race->unregistered)
                co_await race->changed.wait();
        }
    }
    if (!self)
        co_return;
    signOut();
    setIsSigningOut(false);
}

void AuthService::logOut()
{
    signOutAndUnregisterDevice();
}

// --- Push token re-registration

void AuthService::startReRegisterDeviceToken()
{
    // Runs on its own; nobody waits for it.
    reRegisterDeviceToken();
}

QCoro::Task<> AuthService::reRegisterDeviceToken()
{
    const std::optional<QString> deviceToken = m_keychain.load(account(deviceTokenAccount));
    if (!deviceToken || !m_collaborators.push)
        co_return;
    try {
        co_await m_collaborators.push->registerTokenWithBackend(*deviceToken);
    } catch (...) {
        qCWarning(lcAuth) << "Push token re-registration failed:"
                          << errorText(std::current_exception());
    }
}

void AuthService::identify(const QJsonObject& payload, const QString& email)
{
    const QJsonValue sub = payload.value(QStringLiteral("sub"));
    if (sub.isString() && m_collaborators.analytics)
        m_collaborators.analytics->identify(sub.toString(), email);
}

// --- Back-end choice

QString AuthService::installId()
{
    const QString key = account(installIdKey);
    if (m_preferences.contains(key))
        return m_preferences.stringValue(key);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_preferences.setString(key, id);
    return id;
}

QCoro::Task<> AuthService::fetchAuthConfig()
{
    QUrl url = m_config.apiUrl(QStringLiteral("/api/auth/config"));
    if (m_config.apiOrigin.isEmpty() || !url.isValid() || url.host().isEmpty())
        co_return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("device_id"), installId());
    url.setQuery(query);

    QPointer<AuthService> self(this);
    HttpReply reply;
    try {
        // Same-origin redirects only, like every other request: the answer decides which back
        // end takes the user's address and codes.
        reply = co_await sendHttp(&m_network, sessionRequest(url), QByteArrayLiteral("GET"), {},
                                  &m_clock);
    } catch (...) {
        co_return;
    }
    if (!self || !reply.isHttp || reply.status != 200)
        co_return;
    const QJsonValue provider =
        jsonObjectOf(reply.body).value_or(QJsonObject()).value(QStringLiteral("auth_provider"));
    if (!provider.isString() || !authProviderFromRawValue(provider.toString()))
        co_return;
    m_preferences.setString(account(authProviderOverrideKey), provider.toString());
}

// --- Helpers

bool AuthService::isTransientError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const UrlLoadingError&) {
        return true;
    } catch (...) {
    }
    return cognitoErrorOf(error) == CognitoError::networkError;
}

QCoro::Task<QByteArray> AuthService::cognitoRequest(QString action, QJsonObject body)
{
    co_return co_await m_cognito->request(std::move(action), std::move(body));
}

} // namespace quorvane
