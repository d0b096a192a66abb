#pragma once

// Sign-in with Google or Apple in the user's default browser. A start operation opens the start
// address of the back end in force and returns at once; the browser later opens
// "trelvinoscap://callback", which the running copy of the app receives over the session bus and
// hands to handleCallback():
//
//   BrowserSignIn browser(auth, keychain, config, clock, network, DesktopUrlOpener::instance());
//   browser.signInWithGoogle();                 // sign-in screen
//   co_await browser.handleCallback(url);       // org.freedesktop.Application.Open
//
// The callback carries the tokens in its fragment (the service's own start endpoints), an
// authorization code in its query (the identity provider's hosted sign-in pages, OAuth2 with
// PKCE), or an OAuth2 error. Success ends in AuthService::completeSignIn; failure puts a user
// text into AuthService::error.
//
// Any program on the desktop can open a trelvinoscap:// address, so a callback is taken only
// while a browser sign-in started in this run is pending (ten minutes at most, used once), only
// as trelvinoscap://callback, for the hosted pages only with the random state that the start
// sent, and for the service's own starts only with tokens or an error in it. Anything else is
// ignored with a log line and leaves the pending sign-in in place.

#include "platform/BuildConfig.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane {

class AuthService;
class Clock;
class KeychainHelper;
class Timer;
class UrlOpener;

// The hosted pages' token endpoint answered 200 with a body that is not a token reply.
class TokenResponseDecodingError : public std::exception {
public:
    const char* what() const noexcept override;
};

class BrowserSignIn : public QObject {
    Q_OBJECT
public:
    static inline const QString redirectAddress = QStringLiteral("trelvinoscap://callback");
    static inline const QString pkceVerifierAccount = QStringLiteral("pkce_code_verifier");
    static constexpr std::chrono::minutes pendingLimit{10};
    // Longest text of a callback or an error body that goes into an analytics property.
    static constexpr int analyticsTextLimit = 200;

    // Which kind of reply the pending start expects.
    enum class Flow {
        serviceStart, // WorkOS social start or native Google start: tokens in the fragment
        hostedPages,  // hosted sign-in pages: a code (with our state) in the query
    };

    struct CallbackItem {
        QString name;
        std::optional<QString> value;
        bool operator==(const CallbackItem&) const = default;
    };

    BrowserSignIn(AuthService& auth, KeychainHelper& keychain, BuildConfig config, Clock& clock,
                  QNetworkAccessManager& network, UrlOpener& opener, QObject* parent = nullptr);
    ~BrowserSignIn() override;

    // --- Start operations: return at once and never fail.
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void signInWithApple();
    // `provider` is "google" or "apple".
    void openWorkosSocialStart(const QString& provider);

    // --- The callback. Never throws; the outcome is a session, a text in AuthService::error,
    // or (for a callback that is not ours) nothing at all. True when the callback answered the
    // pending sign-in and was taken; false when it was ignored (one log line, nothing else).
    QCoro::Task<bool> handleCallback(QUrl url);
    // Throws CognitoError::tokenExchangeFailed, UrlLoadingError or TokenResponseDecodingError.
    QCoro::Task<> exchangeCodeForTokens(QString code);
    // `fragment` as QUrl gives it fully decoded. Never throws.
    QCoro::Task<> handleFragmentTokens(QString fragment);

    // --- Helpers
    static QString makePKCEVerifier();
    static QString pkceChallenge(const QString& verifier);
    // Reads and removes the stored verifier: it is gone even when the exchange then fails.
    std::optional<QString> takePKCEVerifier();
    // The query's items, then the fragment's (in its encoded form: "+" is a blank).
    static QList<CallbackItem> callbackQueryItems(const QUrl& url);
    QString socialErrorText(const QString& errorCode, const std::optional<QString>& provider) const;
    static QString fragmentFailureText();

    // The start addresses (invalid when the settings cannot form them).
    QUrl workosSocialStartUrl(const QString& provider) const;
    QUrl nativeGoogleStartUrl() const;
    QUrl hostedPagesUrl(const QString& identityProvider, bool selectAccount,
                        const QString& challenge, const QString& state) const;

    // The browser sign-in that a callback may answer, if any.
    bool hasPendingSignIn() const { return m_pending.has_value(); }
    std::optional<Flow> pendingFlow() const;

private:
    struct PendingStart {
        Flow flow = Flow::serviceStart;
        QString state; // hosted pages only
    };

    void startHostedPages(const QString& identityProvider, bool selectAccount);
    void openStart(const QUrl& url, Flow flow, const QString& state = {});
    // Decides whether `url` answers the pending start; consumes it when it does.
    bool takeCallback(const QUrl& url, const QList<CallbackItem>& items);
    void ignoreCallback(const QString& reason);
    void sendAuthError(const QVariantMap& properties);

    AuthService& m_auth;
    KeychainHelper& m_keychain;
    BuildConfig m_config;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    UrlOpener& m_opener;
    std::optional<PendingStart> m_pending;
    // Ends the pending sign-in after pendingLimit; a timer rather than a comparison of wall-clock
    // times, so that a clock set back does not keep it open.
    std::unique_ptr<Timer> m_pendingTimer;
};

} // namespace quorvane
