#pragma once

// AuthService: the session. It knows whether a user is signed in, keeps that user's tokens in the
// credential store and hands every request a usable ID token. One shared instance, wired in main:
//
//   auto* auth = new AuthService(config, clock, prefs, keychain, network, collaborators);
//   AuthService::setShared(auth);
//   auth->start();                       // loads the credential store, then restores the session
//
// Callers:
//   QString token = co_await auth->validIdToken();   // empty: no token (send nothing / fail)
//   co_await auth->refreshTokens();                  // REST client's first 401; throws
//                                                    // CognitoError or UrlLoadingError
//   token = co_await auth->idTokenReplacing(refused); // the socket's refused handshake
//   auth->signOut(); auth->setError(AuthService::signedOutNotice());   // second 401
//   auth->completeSignIn(idToken, accessToken, refreshToken, email);   // every sign-in's end
//   auth->keychain().load("ws_device_id");           // other parts' credential-store accounts
//
// Published state (QML binds to it): isAuthenticated, isLoading, userEmail, idToken, error,
// isSigningOut. Optional texts are null QStrings when absent. All of it lives on the main thread.
//
// Sessions: every sign-in and sign-out starts a new session generation. A refresh or restore
// that finishes in a later generation than the one it started in stores and publishes nothing.
// Refreshes are single-flight: callers that arrive while one is under way share its outcome, so
// a rotated refresh token is never presented twice.

#include "platform/BuildConfig.h"
#include "session/AuthErrorReporter.h"
#include "session/AuthProvider.h"
#include "session/CognitoError.h"
#include "session/SessionCollaborators.h"
#include "session/UrlLoadingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class Clock;
class CognitoAuthClient;
class KeychainHelper;
class Preferences;

class AuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(QString idToken READ idToken NOTIFY idTokenChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)

public:
    // Credential-store accounts of the session.
    static constexpr const char* idTokenAccount = "idToken";
    static constexpr const char* accessTokenAccount = "accessToken";
    static constexpr const char* refreshTokenAccount = "refreshToken";
    static constexpr const char* userEmailAccount = "userEmail";
    static constexpr const char* deviceTokenAccount = "apnsDeviceToken";
    // Removed at sign-out so that the next user starts without the auto-apply list.
    static constexpr const char* tovrakApplicationsCacheKey =
        "quorvane.tovrak.applications.cache.v1";

    static QString signedOutNotice();
    // The user texts for a disposable address and for a deactivated account (server reasons of
    // the e-mail code and browser sign-ins).
    static QString temporaryAddressText();
    static QString deactivatedAccountText(const QString& supportEmail);
    // The user-pool flow's text after it confirmed a sign-up made before this run: the account
    // holds that run's password, which is gone, so only a new code can finish the sign-in.
    static QString confirmedRequestNewCodeText();

    AuthService(BuildConfig config, Clock& clock, Preferences& preferences,
                KeychainHelper& keychain, QNetworkAccessManager& network,
                SessionCollaborators collaborators = {}, QObject* parent = nullptr);
    ~AuthService() override;

    // The shared instance (null until main sets it). The setter does not take ownership.
    static AuthService* shared();
    static void setShared(AuthService* service);

    // For collaborators that are created after the session because they need it.
    void setCollaborators(SessionCollaborators collaborators);
    const SessionCollaborators& collaborators() const { return m_collaborators; }

    // Starts restoreSession() as a task of its own; call once after construction.
    void start();

    // --- Published state
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isLoading() const { return m_isLoading; }
    QString userEmail() const { return m_userEmail.value_or(QString()); }
    QString idToken() const { return m_idToken.value_or(QString()); }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    // An empty or null text clears it.
    void setError(const QString& text);
    void clearError() { setError(QString()); }
    bool isSigningOut() const { return m_isSigningOut; }

    // --- Other state
    qint64 authErrorEventCount() const { return m_authErrors.count(); }
    AuthErrorReporter& authErrorReporter() { return m_authErrors; }
    std::optional<QDateTime> lastTokenRefreshAt() const { return m_lastTokenRefreshAt; }
    // Fields of the e-mail code and browser sign-in flows (memory only).
    QString tempPassword() const { return m_tempPassword; }
    void setTempPassword(const QString& password) { m_tempPassword = password; }
    bool isNewUser() const { return m_isNewUser; }
    void setIsNewUser(bool isNew) { m_isNewUser = isNew; }
    std::optional<QString> pendingSocialProvider() const { return m_pendingSocialProvider; }
    void setPendingSocialProvider(std::optional<QString> provider)
    {
        m_pendingSocialProvider = std::move(provider);
    }
    // Grows by one at every sign-in and sign-out. Work that spans an await compares it to the
    // value it started with and drops its result when they differ.
    quint64 sessionGeneration() const { return m_generation; }

    // --- Collaborators for the sign-in flows
    KeychainHelper& keychain() { return m_keychain; }
    CognitoAuthClient& cognito() { return *m_cognito; }
    const BuildConfig& config() const { return m_config; }
    Preferences& preferences() { return m_preferences; }
    Clock& clock() { return m_clock; }
    QNetworkAccessManager& network() { return m_network; }
    AuthProvider authProvider() const;
    QString authBaseURL() const;

    // --- Session operations
    // Launch restore; loads the credential store first. Ends with isLoading false in every branch.
    QCoro::Task<> restoreSession();
    // Stores the tokens, publishes the session, identifies the user, re-registers the push
    // token and touches launch-at-login. `refreshToken` none keeps the stored one.
    void completeSignIn(const QString& idToken, const QString& accessToken,
                        const std::optional<QString>& refreshToken,
                        const std::optional<QString>& email);
    // Publishes the signed-in address (none: no address) without storing it.
    void setUserEmail(std::optional<QString> value);
    // The ID token for a request: refreshed within the last 300 s of its life (at most once per
    // 60 s after a successful refresh). Empty: none. Never throws.
    QCoro::Task<QString> validIdToken();
    // Refreshes through the back end that issued the ID token. Throws CognitoError or
    // UrlLoadingError; a rejected refresh token signs out (with the notice) and throws
    // notAuthorized. Joins a refresh already under way in the same session.
    QCoro::Task<> refreshTokens();
    QCoro::Task<> refreshSession();
    // The ID token the session holds now (the stored one); empty when there is none. A 401 for
    // a request sent with another token is about a token that has been replaced since: the
    // request is sent again with this one, without a refresh of its own.
    QString currentIdToken();
    // The ID token to use after the service refused `refused`: the current one when it has
    // replaced `refused` meanwhile, else the token of a refresh (joining one under way). Empty
    // when there is none: nobody signed in, or the refresh failed (a rejected refresh token signs
    // out with the notice, as on every refresh). Never throws.
    QCoro::Task<QString> idTokenReplacing(QString refused);
    // Local sign-out: analytics reset, socket closed, session accounts removed, state cleared,
    // auto-apply cache removed and auto-apply mode off. Clears `error`: callers that force a
    // sign-out set the notice afterwards.
    void signOut();
    // The Log Out command: unregisters the push token (given up after 6 s), then signOut().
    // A second call while one runs does nothing.
    QCoro::Task<> signOutAndUnregisterDevice();
    Q_INVOKABLE void logOut();

    // --- Back-end choice
    // The per-installation identifier (created once, upper-case UUID text).
    QString installId();
    // Asks the service which back end to use and stores the answer; never fails.
    QCoro::Task<> fetchAuthConfig();

    // --- E-mail code sign-in (AuthServiceEmailSignIn.cpp)
    // Each public operation reads the back end afresh and works on the normalised address
    // (normalizedEmail). Failures are thrown: CognitoError, or UrlLoadingError for a transport
    // failure. Every successful sign-in ends in completeSignIn().
    //
    // true: signed in without a code; false: a code must be sent (always false on native).
    QCoro::Task<bool> quickAuth(QString email);
    QCoro::Task<bool> workosQuickAuth(QString email);
    // Native and WorkOS: the service's one-time code. User pool: a new tempPassword, then the
    // forgotten-password code, or a sign-up (new user) / re-sent confirmation (unconfirmed).
    QCoro::Task<> sendCode(QString email);
    // Signs the user in; a wrong code at the service throws notAuthorized.
    QCoro::Task<> verifyCode(QString email, QString code);
    QCoro::Task<> resendCode(QString email);
    // The service's "/otp/send" and "/otp/verify" under authBaseURL(); `email` is normalised.
    QCoro::Task<> sendOTP(QString email);
    QCoro::Task<> verifyOTP(QString email, QString code);
    // The user-facing text an error reply of the service carries, if any. Never fails.
    std::optional<QString> serverErrorText(int status, const QByteArray& body) const;
    // 24 characters: 20 drawn uniformly from a 70-character alphabet by the system's secure
    // generator, then a fixed suffix holding an upper-case letter, a lower-case letter, a digit
    // and a symbol.
    static QString randomPassword();
    // Lower-cased, then spaces, tabs and other space separators trimmed at both ends (line
    // breaks are kept).
    static QString normalizedEmail(const QString& email);

    // --- User-pool operations (addresses already normalised); failures as cognitoRequest
    QCoro::Task<> forgotPassword(QString email);
    QCoro::Task<> confirmForgotPassword(QString email, QString code, QString newPassword);
    QCoro::Task<> signUp(QString email, QString password);
    QCoro::Task<> confirmSignUp(QString email, QString code);
    QCoro::Task<> resendConfirmationCode(QString email);
    // "InitiateAuth" with USER_PASSWORD_AUTH, then completeSignIn(); a reply without both
    // tokens throws authenticationFailed.
    QCoro::Task<> signInWithPassword(QString email, QString password);

    // --- Helpers
    // Transport failures and CognitoError::networkError.
    static bool isTransientError(std::exception_ptr error);
    // AuthService.cognitoRequest.
    QCoro::Task<QByteArray> cognitoRequest(QString action, QJsonObject body);
    // The service-endpoint refresh; saves the tokens and returns the new ID token.
    QCoro::Task<QString> refreshNativeTokens(QString refreshToken);
    QCoro::Task<> reRegisterDeviceToken();

signals:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void userEmailChanged();
    void idTokenChanged();
    void errorChanged();
    void isSigningOutChanged();

private:
    class RefreshFlight;

    QCoro::Task<> runRefresh(std::shared_ptr<RefreshFlight> flight);
    QCoro::Task<> performRefresh(quint64 generation);
    // refreshTokens() with its failure handed back rather than thrown (null when it succeeded),
    // so that callers can handle it outside a catch handler, where no co_await may stand. A
    // struct, as a task cannot hold an exception_ptr as its value.
    struct RefreshOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<RefreshOutcome> refreshFailure();
    void adoptRefreshedToken(const QString& idToken);
    // The stored address, else the token's own (then stored); none when neither exists.
    std::optional<QString> sessionEmail(const std::optional<QJsonObject>& payload);
    void startReRegisterDeviceToken();
    void identify(const QJsonObject& payload, const QString& email);

    void setIsAuthenticated(bool value);
    void setIsLoading(bool value);
    void setIdToken(std::optional<QString> value);
    void setIsSigningOut(bool value);

    BuildConfig m_config;
    Clock& m_clock;
    Preferences& m_preferences;
    KeychainHelper& m_keychain;
    QNetworkAccessManager& m_network;
    SessionCollaborators m_collaborators;
    AuthErrorReporter m_authErrors;
    CognitoAuthClient* m_cognito; // child

    bool m_isAuthenticated = false;
    bool m_isLoading = true;
    std::optional<QString> m_userEmail;
    std::optional<QString> m_idToken;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_lastTokenRefreshAt;
    QString m_tempPassword;
    bool m_isNewUser = false;
    bool m_isSigningOut = false;
    std::optional<QString> m_pendingSocialProvider;
    // The password of each sign-up made in this run, by address (memory only): the provider
    // keeps an unconfirmed account's sign-up password, so a later code request for the same
    // address must sign in with it rather than with a newly drawn one.
    QHash<QString, QString> m_signUpPasswords;

    quint64 m_generation = 0;
    // The session that a rejected refresh token ended (validIdToken then signs out once more).
    std::optional<quint64> m_rejectedGeneration;
    std::shared_ptr<RefreshFlight> m_refreshFlight;
    bool m_restoreStarted = false;
};

} // namespace quorvane
