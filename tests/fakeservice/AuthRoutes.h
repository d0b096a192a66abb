#pragma once

// The stand-in service's sign-in routes:
//   GET  /api/auth/config          {"auth_provider": authProvider}
//   POST /api/auth/native/token    refresh with rotation: each refresh token works once; a
//                                  token presented again is rejected (401) and counted
//   POST /                         the identity provider's user-pool API, dispatched on
//                                  "X-Amz-Target" (InitiateAuth REFRESH_TOKEN_AUTH built in;
//                                  other actions through setPoolAction)
// Tokens are unsigned JWTs (mintJwt) whose "exp" follows `now`, which a test points at its
// ManualClock.
//
//   FakeService fake;
//   auto auth = installAuthRoutes(fake);
//   auth->now = [&clock] { return clock.now(); };
//   const QString refresh = auth->issueNativeRefreshToken("ada@example.com", "user-1");
//   ... client refreshes against fake.origin() ...
//   QCOMPARE(auth->nativeRefreshCount, 1);
//   QCOMPARE(auth->reusedRefreshTokenCount, 0);

#include "fakeservice/FakeService.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvane::test {

class AuthRoutes {
public:
    struct User {
        QString email; // empty: the tokens carry no "email" claim
        QString sub;
    };

    static inline const QString nativeIssuer =
        QStringLiteral("https://fake-service.test/api/auth/native");
    static inline const QString poolIssuer =
        QStringLiteral("https://cognito-idp.fake-region.test/fake-pool");
    static inline const QString poolTargetPrefix =
        QStringLiteral("AWSCognitoIdentityProviderService.");
    static inline const QByteArray poolContentType =
        QByteArrayLiteral("application/x-amz-json-1.1");

    // --- Settings
    QString authProvider = QStringLiteral("native"); // the config route's answer
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    qint64 tokenLifetimeSeconds = 3600;
    bool rotateRefreshTokens = true; // native refresh replies carry a new refresh token
    QString expectedClientId;        // when set, user-pool calls with another "ClientId" fail

    // --- Users and tokens
    // A refresh token that the native endpoint accepts once, for `user`.
    QString issueNativeRefreshToken(const User& user);
    // A refresh token that the user pool accepts (any number of times, as the provider does).
    QString issuePoolRefreshToken(const User& user);
    // Revokes every refresh token (native and pool): the next refresh is rejected.
    void revokeAllRefreshTokens();
    // Ends every session handed out so far, as an account signed out everywhere: its refresh
    // tokens are revoked and its ID and access tokens are no longer issued ones.
    void endAllSessions();
    // ID tokens as the endpoints mint them.
    QString mintNativeToken(const User& user, qint64 expiresInSeconds) const;
    QString mintPoolIdToken(const User& user, qint64 expiresInSeconds) const;
    // Whether `token` is an ID or access token minted here (by any of the two above).
    bool hasIssued(const QString& token) const { return m_issuedTokens.contains(token); }

    // --- User pool: handler for an action other than the built-in refresh; it gets the JSON
    // body and answers (use poolError for the provider's error form).
    using PoolHandler = std::function<ScriptedReply(const QJsonObject& body)>;
    void setPoolAction(const QString& action, PoolHandler handler);
    static ScriptedReply poolError(const QString& type, const QString& message, int status = 400);
    // A successful user-pool answer: 200 with the pool's content type.
    static ScriptedReply poolReply(const QJsonObject& body = {});
    // The built-in "InitiateAuth" REFRESH_TOKEN_AUTH, for a handler that takes over
    // "InitiateAuth" for other flows and passes this one on.
    ScriptedReply poolInitiateAuth(const QJsonObject& body);

    // --- What happened
    int configCount = 0;
    QStringList configDeviceIds;
    int nativeRefreshCount = 0;         // successful native refreshes
    int reusedRefreshTokenCount = 0;    // native refreshes rejected for a token presented again
    int rejectedRefreshCount = 0;       // every rejected refresh (native and pool)
    QStringList presentedRefreshTokens; // native and pool, in order
    int poolRefreshCount = 0;           // successful REFRESH_TOKEN_AUTH
    QStringList poolActions;            // X-Amz-Target actions in order
    QString lastNativeRefreshToken;     // the latest token the native endpoint handed out

private:
    friend std::shared_ptr<AuthRoutes> installAuthRoutes(FakeService& service);

    ScriptedReply config(const RecordedRequest& request);
    ScriptedReply nativeToken(const RecordedRequest& request);
    ScriptedReply pool(const RecordedRequest& request);
    QString newToken(const QString& prefix);
    // `claims` (the issuer's own) with the user's "sub" and "email" and the "exp".
    QString mintToken(QJsonObject claims, const User& user, qint64 expiresInSeconds) const;

    QHash<QString, User> m_nativeRefreshTokens; // valid, not yet used
    QSet<QString> m_usedNativeRefreshTokens;
    QHash<QString, User> m_poolRefreshTokens;
    QHash<QString, PoolHandler> m_poolHandlers;
    int m_tokenSerial = 0;
    mutable QSet<QString> m_issuedTokens; // every minted ID and access token
};

// Installs the routes on `service` and returns their state; the routes keep it alive.
std::shared_ptr<AuthRoutes> installAuthRoutes(FakeService& service);

} // namespace quorvane::test
